// Injected at document start into the app's own page: wraps the message
// channel in promises and delivers the native side's events to listeners.
(() => {
  "use strict";
  const handler = window.webkit?.messageHandlers?.pagelark;
  const listeners = new Map();

  function call(method, ...args) {
    if (!handler) return Promise.reject(new Error("Deze pagina werkt alleen in het venster van Pagelark. Start Pagelark opnieuw."));
    return handler.postMessage({ method, args });
  }

  function on(name, listener) {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(listener);
    return () => listeners.get(name).delete(listener);
  }

  window.__pagelarkEvent = (name, payload) => {
    for (const listener of listeners.get(name) ?? []) {
      try {
        listener(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  window.pagelark = Object.freeze({ call, on });
})();
