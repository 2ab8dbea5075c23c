// Development page section for the sound packs: generates a pack of a chosen size in the page,
// streams it as the product's page does (a begin, Base64 chunks sent as acks make room, an end),
// and shows the progress, the rate and the outcome. Also the "reveal-library" request.
(function () {
  const MIB = 1024 * 1024;

  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  // Deterministic bytes per chunk, so a saved pack can be checked against a second run.
  function chunkBytes(seq, length) {
    const words = new Uint32Array(Math.ceil(length / 4));
    let x = ((seq + 1) * 2654435761) >>> 0 || 1;
    for (let i = 0; i < words.length; ++i) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      words[i] = x;
    }
    return new Uint8Array(words.buffer, 0, length);
  }

  let transfer = null;

  ruvoDev.addSection('Sound packs', (section) => {
    const sizeInput = ruvoDev.field(section, 'Size (MiB)', { value: '8', size: 6 });
    const chunkInput = ruvoDev.field(section, 'Chunk (KiB)', { value: '1024', size: 6 });
    const windowInput = ruvoDev.field(section, 'Chunks in flight', { value: '2', size: 3 });
    const nameInput = ruvoDev.field(section, 'File name', { value: 'Dev pack', size: 14 });
    section.appendChild(document.createElement('br'));
    const { bar: progress, status } = ruvoDev.progress();

    function show() {
      if (!transfer) return;
      const sent = Math.min(transfer.acked * transfer.chunkSize, transfer.size);
      progress.value = transfer.chunks ? transfer.acked / transfer.chunks : 0;
      const seconds = (performance.now() - transfer.started) / 1000;
      status.textContent = ' ' + (sent / MIB).toFixed(1) + ' of ' + (transfer.size / MIB).toFixed(1) + ' MiB, '
        + (seconds > 0 ? (sent / 1e6 / seconds).toFixed(1) : '0') + ' MB/s'
        + (transfer.ended ? ', all sent; waiting for the save dialog and the finishing step' : '');
    }

    function sendNext() {
      while (transfer && transfer.nextSeq < transfer.chunks && transfer.nextSeq - transfer.acked < transfer.window) {
        const seq = transfer.nextSeq++;
        const length = Math.min(transfer.chunkSize, transfer.size - seq * transfer.chunkSize);
        ruvoDev.send('save-pack-chunk', { id: transfer.id, seq, data: toBase64(chunkBytes(seq, length)) });
      }
    }

    ruvoDev.button(section, 'Stream pack', () => {
      const size = Math.round(Number(sizeInput.value) * MIB);
      const chunkSize = Math.max(1, Math.round(Number(chunkInput.value) * 1024));
      transfer = { id: 'dev-' + Date.now(), size, chunkSize, chunks: Math.ceil(size / chunkSize),
                   window: Math.max(1, Number(windowInput.value) | 0), nextSeq: 0, acked: 0,
                   started: performance.now(), ended: false };
      progress.value = 0;
      status.textContent = ' waiting for the first ack';
      ruvoDev.send('save-pack-begin', { id: transfer.id, size, filename: nameInput.value });
    });

    ruvoDev.button(section, 'Abort', () => {
      if (!transfer) return;
      ruvoDev.send('save-pack-abort', { id: transfer.id });
      status.textContent = ' aborted by the page (nothing is sent back)';
      transfer = null;
    });

    ruvoDev.button(section, 'Reveal library', () => ruvoDev.send('reveal-library', {}));
    section.appendChild(document.createElement('br'));
    section.appendChild(progress);
    section.appendChild(status);

    ruvoDev.on('save-pack-ack', (payload) => {
      if (!transfer || payload.id !== transfer.id) return;
      if (payload.seq === -1) {
        transfer.started = performance.now();
      } else {
        transfer.acked = payload.seq + 1;
        if (transfer.acked === transfer.chunks && !transfer.ended) {
          transfer.ended = true;
          ruvoDev.send('save-pack-end', { id: transfer.id });
        }
      }
      sendNext();
      show();
    });

    ruvoDev.on('save-pack-done', (payload) => {
      if (!transfer || payload.id !== transfer.id) return;
      const seconds = ((performance.now() - transfer.started) / 1000).toFixed(2);
      status.textContent = payload.ok ? ' saved to ' + payload.path + ' in ' + seconds + ' s'
        : ' not saved: ' + (payload.error || 'the save dialog was cancelled');
      transfer = null;
    });
  });
})();
