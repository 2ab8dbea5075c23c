// Development page section for the update download: asks the native side for the stand-in
// installer on this page's own server (served from dev/storage/...), with the right SHA-256, a
// wrong one, or none, and shows the progress and the outcome. The native side accepts releases
// on loopback servers only while the page itself comes from a local development server.
(function () {
  const INSTALLER = 'Ruvo-Linux-x86_64.deb';
  const PATH = '/storage/v1/object/public/releases/' + INSTALLER;

  function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // The page learns the installer's size and SHA-256 the way the product's page learns them
  // from a release listing: here by fetching the file from its own server and hashing it.
  async function describeInstaller() {
    const response = await fetch(PATH, { cache: 'no-store' });
    if (!response.ok) throw new Error('the page server has no ' + PATH + ' (' + response.status + ')');
    const bytes = await response.arrayBuffer();
    return { size: bytes.byteLength, sha256: hex(await crypto.subtle.digest('SHA-256', bytes)) };
  }

  function flip(sha256) {
    return (sha256[0] === '0' ? '1' : '0') + sha256.slice(1);
  }

  let waiting = null;

  ruvoDev.addSection('Update download', (section) => {
    const { bar: progress, status } = ruvoDev.progress();
    const outcome = document.createElement('div');

    async function ask(kind) {
      let installer;
      try {
        installer = await describeInstaller();
      } catch (e) {
        status.textContent = ' ' + e.message;
        return;
      }
      const payload = { url: location.origin + PATH, filename: INSTALLER, size: installer.size };
      if (kind === 'correct') payload.sha256 = installer.sha256;
      if (kind === 'wrong') payload.sha256 = flip(installer.sha256);
      progress.value = 0;
      status.textContent = ' asked for the installer with ' + kind + ' SHA-256';
      outcome.textContent = '';
      ruvoDev.send('download-update', payload);
      return new Promise((resolve) => { waiting = resolve; });
    }

    for (const [label, kind] of [['Correct SHA-256', 'correct'], ['Wrong SHA-256', 'wrong'], ['Missing SHA-256', 'missing']]) {
      ruvoDev.button(section, label, () => ask(kind));
    }

    section.appendChild(document.createElement('br'));
    section.appendChild(progress);
    section.appendChild(status);
    section.appendChild(outcome);

    ruvoDev.on('update-progress', (payload) => {
      progress.value = payload.total > 0 ? payload.received / payload.total : 0;
      status.textContent = ' ' + payload.received + ' of ' + payload.total + ' bytes';
    });

    ruvoDev.on('update-done', (payload) => {
      // "open" comes with ok true: the installer is saved but could not be started.
      outcome.textContent = payload.ok
        ? 'Saved to ' + payload.path + (payload.error === 'open' ? ' (not started: ' + payload.message + ')' : ' and started')
        : 'Failed: ' + payload.error + ' - ' + payload.message;
      if (waiting) { waiting(payload); waiting = null; }
    });

    // Opened as index.html#update-correct (or -wrong, -missing), the page asks once it is
    // connected, so a run without anyone clicking (the end-to-end test) takes the same road.
    const asked = /^#update-(correct|wrong|missing)$/.exec(location.hash);
    let askedOnce = false;
    ruvoDev.on('connected', () => {
      if (asked && !askedOnce) { askedOnce = true; ask(asked[1]); }
    });

    // The walk-through leaves nothing behind: a rejected request, then a download whose
    // SHA-256 does not match (its temporary file is deleted).
    ruvoDev.addDemo(async () => {
      await ask('missing');
      await ask('wrong');
    });
  });
})();
