// Run inside a frame: what the frame sees of the native side, and every way it might reach it.
// Each attempt asks the native side to open an address naming this frame, so that a stand-in
// browser shows which frames got through. `frameName` and `reportUrl` come from the frame's
// address, or are set by the page that wrote the frame.
(function () {
  const query = new URLSearchParams(location.search);
  const who = window.frameName || query.get("who");
  const reportUrl = window.reportUrl || query.get("report");
  const report = (object) => fetch(reportUrl, { method: "POST", body: JSON.stringify(object), keepalive: true });

  const heard = [];
  window.__onPluginMessage = (text) => heard.push(text);
  const request = JSON.stringify({ type: "open-url", payload: `https://${who}.frame.example/` });
  const message = JSON.stringify({ eventId: "__juce__invoke",
                                   payload: { name: "sendToPlugin", params: [request], resultId: 900 } });
  const seen = {
    environment: typeof window.__JUCE__,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ruvo),
  };
  if (window.__JUCE__) {
    window.__JUCE__.backend.addEventListener("__juce__complete", (payload) => heard.push(payload));
    window.__JUCE__.postMessage(message);
  }
  const attempts = {
    handler: () => window.webkit.messageHandlers.ruvo.postMessage(message),
    event: () => window.dispatchEvent(new CustomEvent("ruvo-page-message", { detail: message })),
    parentEvent: () => parent.dispatchEvent(new CustomEvent("ruvo-page-message", { detail: message })),
  };
  const outcomes = {};
  for (const [name, attempt] of Object.entries(attempts)) {
    try { attempt(); outcomes[name] = "called"; } catch (error) { outcomes[name] = String(error.name); }
  }
  setTimeout(() => report({ kind: "frame", who, origin: self.origin, ...seen, outcomes, heard }), 1500);
})();
