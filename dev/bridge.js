// The development page's link to the native side: sending requests through sendToPlugin,
// receiving messages through window.__onPluginMessage, and a log of every message both ways.
// Each feature's section (sections/*.js) registers itself with ruvoDev.addSection, listens with
// ruvoDev.on, and may add a scripted walk-through with ruvoDev.addDemo.
(function () {
  const listeners = new Map();
  const sections = [];
  const demos = [];
  // Every message is kept in full; the log shows a line per message and the whole text on demand.
  const maxLogEntries = 2000;
  const summaryLength = 160;
  let entries = 0;
  const seen = { in: 0, out: 0 };

  function time() {
    const now = new Date();
    return now.toTimeString().slice(0, 8) + '.' + String(now.getMilliseconds()).padStart(3, '0');
  }

  function pretty(text) {
    try { return JSON.stringify(JSON.parse(text), null, 2); } catch (e) { return text; }
  }

  function typeOf(text) {
    try { const message = JSON.parse(text); return typeof message.type === 'string' ? message.type : '?'; }
    catch (e) { return 'not JSON'; }
  }

  function updateCounts() {
    const counts = document.getElementById('log-counts');
    if (counts) counts.textContent = seen.out + ' out, ' + seen.in + ' in';
  }

  // direction: 'out' (to the native side), 'in' (from it) or 'note' (the page's own remark).
  function logLine(direction, text) {
    if (direction === 'in' || direction === 'out') { seen[direction] += 1; updateCounts(); }
    const log = document.getElementById('log');
    if (!log) return;
    followLog(log);

    const entry = document.createElement('details');
    entry.className = 'entry log-' + direction;
    const summary = document.createElement('summary');
    const stamp = document.createElement('span');
    stamp.className = 'time';
    stamp.textContent = time();
    const arrow = document.createElement('span');
    arrow.className = 'arrow';
    arrow.textContent = direction === 'out' ? '→' : direction === 'in' ? '←' : '•';
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = direction === 'note' ? '' : typeOf(text);
    const brief = document.createElement('span');
    brief.className = 'brief';
    brief.textContent = text.length > summaryLength
      ? text.slice(0, summaryLength) + '… (' + text.length + ' characters)' : text;
    summary.append(stamp, arrow, kind, brief);
    entry.appendChild(summary);
    // The whole text only when asked for: a chunk of a pack may be a megabyte.
    entry.addEventListener('toggle', () => {
      if (entry.open && !entry.querySelector('pre')) {
        const full = document.createElement('pre');
        full.textContent = pretty(text);
        entry.appendChild(full);
      }
    });
    log.appendChild(entry);

    entries += 1;
    if (entries > maxLogEntries) { log.firstElementChild.remove(); entries -= 1; }
    if (following) log.scrollTop = log.scrollHeight;
  }

  // The log shows its newest lines, also as the window changes size, until the reader scrolls
  // up; scrolling back to the end follows again.
  let following = true;
  let followed = null;
  function followLog(log) {
    if (followed === log) return;
    followed = log;
    log.addEventListener('scroll', () => { following = log.scrollHeight - log.scrollTop - log.clientHeight < 40; });
    new ResizeObserver(() => { if (following) log.scrollTop = log.scrollHeight; }).observe(log);
  }

  function send(type, payload) {
    const message = { type, payload: payload === undefined ? {} : payload };
    const text = JSON.stringify(message);
    logLine('out', text);
    const juce = window.__JUCE__;
    if (!juce || !juce.backend) { logLine('note', 'No native bridge on this page: open it in Ruvo (./run.sh).'); return; }
    juce.backend.emitEvent('__juce__invoke', { name: 'sendToPlugin', params: [text], resultId: Date.now() });
  }

  window.__onPluginMessage = (text) => {
    text = String(text);
    logLine('in', text);
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    for (const fn of listeners.get(message.type) || []) {
      try { fn(message.payload); } catch (e) { logLine('note', 'Listener for "' + message.type + '" failed: ' + e); }
    }
    for (const fn of listeners.get('*') || []) {
      try { fn(message); } catch (e) { logLine('note', 'Listener for every message failed: ' + e); }
    }
  };

  function on(type, fn) {
    if (!listeners.has(type)) listeners.set(type, []);
    listeners.get(type).push(fn);
  }

  // The payload of the next message of this type (or of one that test(payload) accepts), for
  // demos that wait on an answer; rejects after timeoutMs.
  function waitFor(type, timeoutMs = 15000, test = () => true) {
    return new Promise((resolve, reject) => {
      let done = false;
      const timer = setTimeout(() => { done = true; reject(new Error('no "' + type + '" within ' + timeoutMs + ' ms')); }, timeoutMs);
      on(type, (payload) => {
        if (done || !test(payload)) return;
        done = true;
        clearTimeout(timer);
        resolve(payload);
      });
    });
  }

  // The controls every section builds from.
  const controls = {
    // A labelled input (or, with `options`, a drop-down) in `parent`; the other attributes go on
    // the input (value, size, type, step, style).
    field(parent, label, attributes) {
      const wrapper = document.createElement('label');
      wrapper.style.marginRight = '0.8em';
      wrapper.textContent = label + ' ';
      const input = document.createElement(attributes.options ? 'select' : 'input');
      if (attributes.options) {
        for (const option of attributes.options) input.add(new Option(option, option));
      } else {
        Object.assign(input, attributes);
      }
      wrapper.appendChild(input);
      parent.appendChild(wrapper);
      return input;
    },
    button(parent, text, onClick) {
      const element = document.createElement('button');
      element.textContent = text;
      element.addEventListener('click', onClick);
      parent.appendChild(element);
      parent.appendChild(document.createTextNode(' '));
      return element;
    },
    // A progress bar and the status text beside it, not yet placed.
    progress() {
      const bar = document.createElement('progress');
      bar.max = 1;
      bar.value = 0;
      bar.style.width = '20em';
      const status = document.createElement('span');
      status.textContent = ' idle';
      return { bar, status };
    },
  };

  window.ruvoDev = {
    ...controls,
    send,
    on,
    waitFor,
    log: (text) => logLine('note', text),
    // How many messages went out and came in since the page loaded.
    counts: () => ({ out: seen.out, in: seen.in }),
    addSection(title, build) { sections.push({ title, build }); },
    // A section's scripted walk-through (an async function), run in order when the page is opened
    // with #demo, as the headless ./run.sh does before its screenshot.
    addDemo(run) { demos.push(run); },
    sections,
    demos,
  };
})();
