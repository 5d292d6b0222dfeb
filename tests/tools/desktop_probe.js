// Injected by the desktop app test (through PAGELARK_TEST_SCRIPT) into every
// page the web view loads, after a header that defines PROBE: the image
// addresses to try, whether to try the camera and microphone, screenshots
// to announce as "shot:new" events, bridge calls to make, the page of
// another site to visit afterwards and whether to end with "app:quit". It reports each step as one console line
// "PAGELARK-TEST {json}", which the app writes to its output.
(async () => {
  "use strict";
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const settle = (image) =>
    new Promise((resolve) => {
      const done = () => resolve(image.complete && image.naturalWidth > 0
        ? { width: image.naturalWidth, height: image.naturalHeight } : { failed: true });
      if (image.complete) done();
      else {
        image.addEventListener("load", done, { once: true });
        image.addEventListener("error", done, { once: true });
      }
    });
  const capture = async (constraints) => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      stream.getTracks().forEach((track) => track.stop());
      return { granted: true };
    } catch (error) {
      return { denied: error.name };
    }
  };
  const ask = async (method, ...args) => {
    try {
      return { result: await window.pagelark.call(method, ...args) };
    } catch (error) {
      return { error: error.message };
    }
  };

  try {
    if (PROBE.foreign && location.href.startsWith(PROBE.foreign)) {
      // Another document in the view: the bridge must not answer it.
      report("foreign", { ...(await ask("init")), microphone: await capture({ audio: true }) });
      history.back();
      return;
    }
    if (sessionStorage.getItem("probe") === "returned") {
      report("back", await ask("init"));
      if (PROBE.quit) report("quit", await ask("app:quit"));
      return;
    }

    if (PROBE.foreign && sessionStorage.getItem("probe") === "left") {
      sessionStorage.setItem("probe", "returned");
      location.reload();
      return;
    }
    report("init", await ask("init"));

    // The page's own chapter image, shown through the scheme once it is in
    // view (its address is set then).
    let shown = document.querySelector(".chapter img[src]");
    for (let i = 0; !shown && i < 100; i++) {
      await new Promise((r) => setTimeout(r, 50));
      shown = document.querySelector(".chapter img[src]");
    }
    report("chapterImage", shown ? { src: shown.getAttribute("src"), ...(await settle(shown)) } : { missing: true });

    for (const src of PROBE.images) {
      const image = new Image();
      image.src = src;
      report("image", { src, ...(await settle(image)) });
    }
    if (PROBE.media) {
      report("media", { microphone: await capture({ audio: true }), camera: await capture({ video: true }) });
    }
    for (const [method, ...args] of PROBE.calls ?? []) report("call", { method, ...(await ask(method, ...args)) });
    if (PROBE.shots) {
      // The page turns each "shot:new" into a chapter and saves the document;
      // the store's document shows when the last save is done.
      for (const shot of PROBE.shots) window.__pagelarkEvent("shot:new", shot);
      const last = PROBE.shots[PROBE.shots.length - 1].image;
      let saved = null;
      for (let i = 0; !saved && i < 200; i++) {
        const answer = await ask("init");
        if (answer.result?.doc.chapters.some((c) => c.image === last)) saved = answer.result.doc;
        else await new Promise((r) => setTimeout(r, 50));
      }
      report("saved", { doc: saved });
    }
    report("ready");
    if (PROBE.foreign) location.href = PROBE.foreign;
    else if (PROBE.quit) report("quit", await ask("app:quit"));
  } catch (error) {
    report("probeError", { message: String(error) });
  }
})();
