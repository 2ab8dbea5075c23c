// The page's clock is coarse (about a millisecond), so round trips are timed in batches: the
// time of each batch of 20, divided by 20, one value per batch.
export async function roundTripsPerBatch(trip, batches = 21, perBatch = 20) {
  const times = [];
  for (let b = 0; b < batches; ++b) {
    const start = performance.now();
    for (let i = 0; i < perBatch; ++i)
      await trip(b * perBatch + i);
    times.push((performance.now() - start) / perBatch);
  }
  return times;
}
