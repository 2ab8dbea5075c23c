// Tells the test server what the page saw. keepalive lets a report made just before a reload
// still arrive.
export function report(object) {
  return fetch("/report", { method: "POST", body: JSON.stringify(object), keepalive: true });
}
