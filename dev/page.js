// The development page itself: the feature sections, the "connected" payload, a sender for any
// message, and the scripted walk-through. Opened with #demo (as the headless ./run.sh does) it
// runs every registered demo in order and then posts what happened to /report on its own server,
// which tells run.sh that the page is ready for its screenshot.
(function () {
  const demoMode = /(^|[#&])demo\b/.test(location.hash.slice(1));

  function report(body) {
    if (!demoMode) return Promise.resolve();
    return fetch('/report', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      .catch(() => {});
  }

  function showConnected(payload) {
    const status = document.getElementById('status');
    status.className = 'status connected';
    status.textContent = 'Connected: ' + [payload.format, payload.version, payload.platform, payload.arch]
      .filter((part) => part !== undefined).join(' · ');

    const list = document.getElementById('connected');
    list.replaceChildren();
    for (const [key, value] of Object.entries(payload || {})) {
      const term = document.createElement('dt');
      term.textContent = key;
      const detail = document.createElement('dd');
      if (Array.isArray(value)) {
        detail.className = 'caps';
        for (const item of value) {
          const chip = document.createElement('span');
          chip.textContent = String(item);
          detail.appendChild(chip);
        }
      } else {
        detail.textContent = typeof value === 'string' ? value : JSON.stringify(value);
      }
      list.append(term, detail);
    }
  }

  function buildSections() {
    const container = document.getElementById('sections');
    for (const { title, build } of ruvoDev.sections) {
      const section = document.createElement('section');
      const heading = document.createElement('h2');
      heading.textContent = title;
      section.appendChild(heading);
      try { build(section); } catch (e) { ruvoDev.log('Section "' + title + '" failed to build: ' + e); }
      container.appendChild(section);
    }
  }

  function wireControls() {
    document.getElementById('send-ready').addEventListener('click', () => ruvoDev.send('ui-ready', {}));
    document.getElementById('clear-log').addEventListener('click', () => document.getElementById('log').replaceChildren());
    document.getElementById('raw-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const error = document.getElementById('raw-error');
      const type = document.getElementById('raw-type').value.trim();
      const text = document.getElementById('raw-payload').value.trim();
      let payload;
      try { payload = text ? JSON.parse(text) : {}; } catch (e) { error.textContent = 'Payload is not JSON: ' + e.message; return; }
      error.textContent = '';
      ruvoDev.send(type, payload);
    });
  }

  // Where the page stands at this size: whether it overflows the window, and whether the log
  // and the top of the controls are in view without scrolling the page.
  function layout() {
    const inView = (id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 &&
        box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5;
    };
    const root = document.documentElement;
    return {
      kind: 'layout', width: innerWidth, height: innerHeight,
      overflows: root.scrollWidth > innerWidth || root.scrollHeight > innerHeight,
      logInView: inView('log'), statusInView: inView('status'),
      logHeight: Math.round(document.getElementById('log').getBoundingClientRect().height),
    };
  }

  async function runDemos() {
    const connected = await ruvoDev.waitFor('connected', 15000).then(() => true, () => false);
    const results = [];
    for (const [index, demo] of ruvoDev.demos.entries()) {
      const name = demo.name || 'demo ' + (index + 1);
      ruvoDev.log('Demo ' + (index + 1) + ' of ' + ruvoDev.demos.length + ': ' + name);
      try {
        await Promise.race([demo(), new Promise((_, reject) => setTimeout(() => reject(new Error('took over 60 s')), 60000))]);
        results.push({ name, ok: true });
      } catch (e) {
        ruvoDev.log('Demo ' + name + ' failed: ' + (e && e.message ? e.message : e));
        results.push({ name, ok: false, error: String(e && e.message ? e.message : e) });
      }
    }
    ruvoDev.log('Demos finished: ' + results.filter((r) => r.ok).length + ' of ' + results.length + ' ran through.');
    // One frame for the last log lines to be drawn before the screenshot.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await report({ kind: 'demos-finished', connected, demos: results, messages: ruvoDev.counts(), layout: layout() });
  }

  window.addEventListener('load', () => {
    buildSections();
    wireControls();
    ruvoDev.on('connected', showConnected);
    ruvoDev.send('ui-ready', {});
    if (demoMode) {
      let pending;
      window.addEventListener('resize', () => {
        clearTimeout(pending);
        pending = setTimeout(() => report(layout()), 250);
      });
      runDemos();
    }
  });
})();
