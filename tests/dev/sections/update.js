// Stands in for a feature's section in the demo runner's test: a section that breaks as it builds.
ruvoDev.addSection('Broken', () => { throw new Error('broken section'); });
ruvoDev.addDemo(async function afterTheFailure() { await new Promise((resolve) => setTimeout(resolve, 50)); });
