// The page-side library's window.__JUCE__ for the bare WebKitGTK view (bench/BareWebView.c):
// postMessage goes straight to its one script message handler, and completions come back
// through the backend's emitByBackend, as from the editor.
window.__JUCE__ = {
  postMessage: (text) => window.webkit.messageHandlers.peer.postMessage(String(text)),
  initialisationData: {
    __juce__platform: ["linux"],
    __juce__functions: ["sendToPlugin", "echo", "sink"],
    __juce__registeredGlobalEventIds: [], __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [],
  },
};
window.__JUCE__.backend = (() => {
  const listenersById = new Map();
  let nextNumber = 0;
  return {
    addEventListener(eventId, listener) {
      if (!listenersById.has(eventId)) listenersById.set(eventId, new Map());
      const number = nextNumber++;
      listenersById.get(eventId).set(number, listener);
      return [eventId, number];
    },
    removeEventListener(token) { listenersById.get(token[0])?.delete(token[1]); },
    emitEvent(eventId, payload) { window.__JUCE__.postMessage(JSON.stringify({ eventId, payload })); },
    emitByBackend(eventId, payloadJson) {
      const payload = JSON.parse(payloadJson);
      Array.from(listenersById.get(eventId)?.values() ?? []).forEach((listener) => listener(payload));
    },
  };
})();
