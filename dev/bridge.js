// The development page's link to the native side: sending requests through sendToPlugin,
// receiving messages through window.__onPluginMessage, and a log of both. Each feature's
// section (sections/*.js) registers itself with ruvoDev.addSection and listens with ruvoDev.on.
(function () {
  const listeners = new Map();
  const sections = [];
  const demos = [];

  function logLine(direction, text) {
    const log = document.getElementById('log');
    if (!log) return;
    const line = document.createElement('div');
    line.className = 'log-' + direction;
    line.textContent = (direction === 'out' ? '→ ' : '← ') + text;
    log.appendChild(line);
    log.scrollTop = log.scrollHeight;
  }

  function send(type, payload) {
    const message = { type, payload: payload === undefined ? {} : payload };
    const text = JSON.stringify(message);
    logLine('out', text.length > 400 ? text.slice(0, 400) + '… (' + text.length + ' characters)' : text);
    const juce = window.__JUCE__;
    if (!juce || !juce.backend) { logLine('in', 'no native bridge on this page'); return; }
    juce.backend.emitEvent('__juce__invoke', { name: 'sendToPlugin', params: [text], resultId: Date.now() });
  }

  window.__onPluginMessage = (text) => {
    logLine('in', text.length > 400 ? text.slice(0, 400) + '…' : text);
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    for (const fn of listeners.get(message.type) || []) fn(message.payload);
    for (const fn of listeners.get('*') || []) fn(message);
  };

  window.ruvoDev = {
    send,
    log: (text) => logLine('note', text),
    on(type, fn) { if (!listeners.has(type)) listeners.set(type, []); listeners.get(type).push(fn); },
    addSection(title, build) { sections.push({ title, build }); },
    // A section's scripted walk-through (an async function), run in order when the page is opened
    // with #demo, as the headless ./run.sh does before its screenshot.
    addDemo(run) { demos.push(run); },
    sections,
    demos,
  };
})();
