// Stands in for a feature's section in the demo runner's test: a demo that fails.
ruvoDev.addDemo(async function fails() { throw new Error('on purpose'); });
