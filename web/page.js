// The first page: shows the document's chapters with their images and turns
// every new screenshot into a chapter that is saved at once.
(() => {
  "use strict";
  const chapters = document.getElementById("chapters");
  const empty = document.getElementById("empty");
  const status = document.getElementById("status");
  let doc = null;
  let imageBase = "pagelark-image://local/";

  function showError(error) {
    status.textContent = error instanceof Error ? error.message : String(error);
  }

  function chapterView(chapter) {
    const section = document.createElement("section");
    section.className = "chapter";
    section.dataset.id = chapter.id;
    if (chapter.image) {
      const image = document.createElement("img");
      image.alt = chapter.pageTitle || chapter.image;
      image.src = imageBase + encodeURIComponent(chapter.image);
      section.append(image);
    }
    if (chapter.url) {
      // Clicking opens the page in the browser; the native side decides.
      const link = document.createElement("a");
      link.className = "source";
      link.href = chapter.url;
      link.textContent = chapter.pageTitle || chapter.url;
      section.append(link);
    }
    if (chapter.md) {
      const text = document.createElement("div");
      text.className = "text";
      text.textContent = chapter.md;
      section.append(text);
    }
    return section;
  }

  function render() {
    chapters.replaceChildren(...doc.chapters.map(chapterView));
    empty.hidden = doc.chapters.length > 0;
  }

  window.pagelark.on("shot:new", async (shot) => {
    if (!doc || !shot || typeof shot.image !== "string") return;
    const chapter = { id: crypto.randomUUID().toUpperCase(), html: "", md: "", image: shot.image };
    if (shot.url != null) chapter.url = shot.url;
    if (shot.pageTitle != null) chapter.pageTitle = shot.pageTitle;
    doc.chapters.push(chapter);
    render();
    chapters.lastElementChild?.scrollIntoView({ block: "end" });
    try {
      await window.pagelark.call("doc:save", doc);
      status.textContent = "";
    } catch (error) {
      showError(error);
    }
  });

  window.pagelark.on("import:error", (payload) => showError(payload?.message ?? ""));

  window.pagelark
    .call("init")
    .then((info) => {
      doc = info.doc;
      imageBase = info.imageBase;
      render();
    })
    .catch(showError);
})();
