// Stands in for a feature's section in the demo runner's test: a demo that waits on an answer.
ruvoDev.addSection('First', (section) => { section.append('first section'); });
ruvoDev.addDemo(async function handshakeAgain() {
  const answer = ruvoDev.waitFor('connected', 10000);
  ruvoDev.send('ui-ready', {});
  await answer;
});
