// Development page section for the takes requests: saving a clip served by this page's own
// server, exporting it with every edit control, a two-clip mix, and dragging a take out of the
// window. The clips live in dev/clips/, so their addresses are http://localhost:<port>/clips/...
(function () {
  // Beside this script's folder, wherever the page itself is served from.
  const scriptUrl = document.currentScript ? document.currentScript.src : location.href;
  const clip = (name) => new URL('../clips/' + name, scriptUrl).href;
  let counter = 0;
  const nextId = (prefix) => prefix + '-' + (++counter);

  // Replies by request id, so the demo can wait for its own.
  const waiting = new Map();
  for (const type of ['audio-saved', 'audio-save-failed', 'take-ready', 'audio-exported', 'audio-export-failed']) {
    ruvoDev.on(type, (payload) => {
      const resolve = waiting.get(payload.id);
      if (resolve) { waiting.delete(payload.id); resolve({ type, payload }); }
    });
  }

  function request(type, payload, timeoutMs = 20000) {
    return new Promise((resolve) => {
      waiting.set(payload.id, resolve);
      setTimeout(() => { if (waiting.delete(payload.id)) resolve({ type: 'timeout', payload }); }, timeoutMs);
      ruvoDev.send(type, payload);
    });
  }

  let lastTakePath = '';
  let dragLabel;

  ruvoDev.on('take-ready', (payload) => {
    lastTakePath = payload.path;
    if (dragLabel) dragLabel.textContent = 'Drag me: ' + payload.path.split('/').pop();
  });

  ruvoDev.addSection('Takes', (section) => {
    const save = document.createElement('div');
    const name = ruvoDev.field(save, 'file name', { value: 'Dev: Clip A', size: 14 });
    const title = ruvoDev.field(save, 'title', { value: 'Dev clip', size: 10 });
    ruvoDev.button(save, 'Save clip A', () => request('save-audio', {
      id: nextId('save'), url: clip('tone-a.wav'), filename: name.value, title: title.value,
      genre: 'Development', date: new Date().toISOString().slice(0, 10),
    }));
    section.appendChild(save);

    const edits = document.createElement('div');
    const start = ruvoDev.field(edits, 'start', { type: 'number', step: 0.05, value: 0, style: 'width:4em' });
    const end = ruvoDev.field(edits, 'end', { type: 'number', step: 0.05, value: 0, style: 'width:4em' });
    const reverse = ruvoDev.field(edits, 'reverse', { type: 'checkbox' });
    const fadeIn = ruvoDev.field(edits, 'fade in', { type: 'number', step: 0.05, value: 0, style: 'width:4em' });
    const fadeOut = ruvoDev.field(edits, 'fade out', { type: 'number', step: 0.05, value: 0, style: 'width:4em' });
    const mono = ruvoDev.field(edits, 'mono', { type: 'checkbox' });
    const rate = ruvoDev.field(edits, 'rate', { type: 'number', step: 0.25, value: 1, style: 'width:4em' });
    const gain = ruvoDev.field(edits, 'gain', { type: 'number', step: 0.1, value: 1, style: 'width:4em' });
    const format = ruvoDev.field(edits, 'format', { options: ['wav', 'flac'] });
    const bitDepth = ruvoDev.field(edits, 'bits', { options: ['24', '16'] });
    const take = ruvoDev.field(edits, 'take id', { value: 'dev-take-1', size: 10 });
    section.appendChild(edits);

    const exportPayload = (extra) => Object.assign({
      id: nextId('export'), url: clip('tone-a.wav'), filename: 'Dev export',
      edits: {
        start: Number(start.value), end: Number(end.value), reverse: reverse.checked,
        fadeIn: Number(fadeIn.value), fadeOut: Number(fadeOut.value),
      },
      mono: mono.checked, rate: Number(rate.value), gain: Number(gain.value),
      format: format.value, bitDepth: Number(bitDepth.value), take: take.value, title: 'Dev export',
    }, extra);

    const actions = document.createElement('div');
    ruvoDev.button(actions, 'Export clip A', () => request('export-audio', exportPayload({})));
    ruvoDev.button(actions, 'Mix A + B', () => request('export-audio', exportPayload({
      filename: 'Dev mix', take: '', mix: [{ url: clip('tone-a.wav') }, { url: clip('tone-b.wav') }],
    })));
    ruvoDev.button(actions, 'Reveal library', () => ruvoDev.send('reveal-library', {}));
    section.appendChild(actions);

    // Press here and move: the page asks for the drag while it handles the press, and the web
    // view carries the take (as a named copy) out of the window.
    const asName = document.createElement('div');
    const dragAs = ruvoDev.field(asName, 'drag as', { value: 'Dev: Kick 808', size: 14 });
    section.appendChild(asName);
    dragLabel = document.createElement('div');
    dragLabel.textContent = 'Export a take first, then drag it from here';
    Object.assign(dragLabel.style, { padding: '1em', background: '#246', cursor: 'grab', userSelect: 'none', width: '22em' });
    let pressed = false, asked = false;
    dragLabel.addEventListener('mousedown', (event) => { event.preventDefault(); pressed = true; asked = false; });
    window.addEventListener('mouseup', () => { pressed = false; });
    window.addEventListener('mousemove', (event) => {
      if (!pressed || asked || !(event.buttons & 1) || !lastTakePath) return;
      asked = true;
      ruvoDev.send('start-drag', { path: lastTakePath, as: dragAs.value });
    });
    section.appendChild(dragLabel);
  });

  ruvoDev.addDemo(async () => {
    const saved = await request('save-audio', { id: nextId('demo-save'), url: clip('tone-a.wav'), filename: 'Demo save', title: 'Demo' });
    ruvoDev.log('demo save: ' + saved.type + ' ' + (saved.payload.path || ''));
    const exported = await request('export-audio', {
      id: nextId('demo-export'), url: clip('tone-a.wav'), take: 'demo-take', format: 'flac', bitDepth: 16,
      edits: { start: 0.1, fadeIn: 0.05, fadeOut: 0.1 }, rate: 1.5, title: 'Demo export',
    });
    ruvoDev.log('demo export: ' + exported.type + ' ' + (exported.payload.path || ''));
  });
})();
