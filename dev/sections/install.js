// Development page section for the plug-in installation requests (standalone only; other
// formats ignore both). Each button sends its request; the last reply of each kind is shown.
ruvoDev.addSection('Plug-in installation', (section) => {
  const note = document.createElement('p');
  note.textContent = 'Answered only in the standalone app. "install-plugins" opens a dialog in the app; ' +
    'its reply arrives while the dialog is still open.';
  section.appendChild(note);

  const row = document.createElement('p');
  const replies = {};

  for (const [request, reply] of [['plugins-status', 'plugins-status'], ['install-plugins', 'plugins-installed']]) {
    ruvoDev.button(row, request, () => {
      replies[reply].textContent = reply + ': waiting…';
      ruvoDev.send(request, {});
    });

    const shown = document.createElement('pre');
    shown.textContent = reply + ': (nothing yet)';
    replies[reply] = shown;
    ruvoDev.on(reply, (payload) => { shown.textContent = reply + ': ' + JSON.stringify(payload); });
  }

  section.appendChild(row);
  for (const shown of Object.values(replies)) section.appendChild(shown);
});

// Only the status is asked for: the installation's dialog would cover the page.
ruvoDev.addDemo(async () => { ruvoDev.send('plugins-status', {}); });
