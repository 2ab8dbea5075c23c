// Stands in for a feature's section in the demo runner's test: a demo that is never answered.
ruvoDev.addDemo(async function unanswered() { await ruvoDev.waitFor('no-such-reply', 500); });
