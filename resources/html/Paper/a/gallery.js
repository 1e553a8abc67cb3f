// "Paper": pages of framed prints on a light background and a viewer that
// opens over them. Reads galleryData (galdata.js); needs nothing else and
// works from a folder on disk. User texts are only ever set as text.
(function () {
  "use strict";

  var root = document.getElementById("gallery");
  var data = window.galleryData;
  if (!data || !Array.isArray(data.objects)) {
    root.appendChild(el("p", "notice", "The gallery data (galdata.js) could not be loaded."));
    return;
  }

  // The data keeps quotes as character references; show the characters.
  function shownText(text) {
    return String(text || "").replace(/&#034;/g, "\"").replace(/&#039;/g, "'");
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  var movieTypes = {
    ".mp4": "video/mp4", ".m4v": "video/mp4", ".mov": "video/quicktime", ".webm": "video/webm",
    ".ogv": "video/ogg", ".avi": "video/x-msvideo", ".mpg": "video/mpeg", ".mpeg": "video/mpeg"
  };

  function extensionOf(name) {
    var dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot).toLowerCase();
  }

  var items = data.objects.map(function (object, index) {
    var description = shownText(object.description);
    return {
      index: index,
      image: String(object.image || ""),
      description: description,
      movie: String(object.movie || ""),
      flv: String(object.flv || ""),
      isMovie: Boolean(object.movie || object.flv),
      label: description || (object.movie ? "Movie " : "Picture ") + (index + 1)
    };
  });

  var name = String(data.name || "");
  document.title = name || "Gallery";
  var rows = Math.max(1, data.rows | 0), cols = Math.max(1, data.cols | 0);
  var perPage = rows * cols;
  var pageCount = Math.max(1, Math.ceil(items.length / perPage));
  var thumbWidth = Math.max(16, data.small.width | 0), thumbHeight = Math.max(16, data.small.height | 0);
  document.documentElement.style.setProperty("--cols", cols);
  document.documentElement.style.setProperty("--thumb-w", thumbWidth + "px");
  document.documentElement.style.setProperty("--thumb-h", thumbHeight + "px");
  document.documentElement.style.setProperty("--thumb-ratio", thumbWidth + " / " + thumbHeight);
  document.documentElement.style.setProperty("--frame-ratio", (thumbWidth + 28) + " / " + (thumbHeight + 28));

  // Page layout: header, the grid of prints, the page navigation.
  var header = el("header", "masthead");
  header.appendChild(el("h1", "title", name || "Gallery"));
  var count = items.length === 1 ? "1 item" : items.length + " items";
  header.appendChild(el("p", "subtitle", count));
  root.appendChild(header);

  var grid = el("ul", "prints");
  grid.setAttribute("aria-label", "Pictures");
  root.appendChild(grid);
  var pager = el("nav", "pager");
  pager.setAttribute("aria-label", "Pages");
  root.appendChild(pager);
  if (!items.length) grid.appendChild(el("li", "empty", "This gallery has no pictures yet."));

  var currentPage = 0;

  function showPage(page) {
    currentPage = Math.min(Math.max(page, 0), pageCount - 1);
    if (!items.length) return;
    grid.textContent = "";
    items.slice(currentPage * perPage, (currentPage + 1) * perPage).forEach(function (item) {
      var cell = el("li", "print" + (item.isMovie ? " movie" : ""));
      var link = el("a", "frame");
      link.href = "#" + (item.index + 1);
      link.setAttribute("aria-label", item.label);
      var img = el("img");
      img.src = "p/" + item.image;
      img.alt = item.label;
      img.loading = "lazy";
      img.decoding = "async";
      img.addEventListener("error", function () { link.classList.add("missing"); });
      link.appendChild(img);
      if (item.isMovie) link.appendChild(el("span", "play-mark")).setAttribute("aria-hidden", "true");
      cell.appendChild(link);
      if (item.description) cell.appendChild(el("p", "caption", item.description));
      grid.appendChild(cell);
    });
    drawPager();
  }

  function pagerButton(text, page, label, current) {
    var button = el("button", current ? "page current" : "page", text);
    button.type = "button";
    if (label) button.setAttribute("aria-label", label);
    if (current) button.setAttribute("aria-current", "page");
    if (page < 0 || page >= pageCount) button.disabled = true;
    button.addEventListener("click", function () { location.hash = "page-" + (page + 1); });
    return button;
  }

  function drawPager() {
    pager.textContent = "";
    if (pageCount < 2) return;
    pager.appendChild(pagerButton("\u2039", currentPage - 1, "Previous page"));
    for (var page = 0; page < pageCount; ++page) {
      var near = Math.abs(page - currentPage) <= 2 || page === 0 || page === pageCount - 1;
      if (near) {
        pager.appendChild(pagerButton(String(page + 1), page, "Page " + (page + 1), page === currentPage));
      } else if (pager.lastChild && pager.lastChild.className !== "gap") {
        pager.appendChild(el("span", "gap", "\u2026"));
      }
    }
    pager.appendChild(pagerButton("\u203a", currentPage + 1, "Next page"));
  }

  // The viewer: medium picture (or movie) with previous/next, the caption and
  // the large picture on request.
  var viewer = el("div", "viewer");
  viewer.setAttribute("role", "dialog");
  viewer.setAttribute("aria-modal", "true");
  viewer.hidden = true;
  viewer.tabIndex = -1;
  var stage = el("figure", "stage");
  var media = el("div", "media");
  var caption = el("figcaption", "viewer-caption");
  var tools = el("div", "viewer-tools");
  stage.appendChild(media);
  stage.appendChild(caption);
  stage.appendChild(tools);
  var closeButton = viewerButton("close", "\u00d7", "Close (Esc)");
  var previousButton = viewerButton("previous", "\u2039", "Previous (\u2190)");
  var nextButton = viewerButton("next", "\u203a", "Next (\u2192)");
  var position = el("p", "position");
  viewer.appendChild(stage);
  viewer.appendChild(previousButton);
  viewer.appendChild(nextButton);
  viewer.appendChild(closeButton);
  viewer.appendChild(position);
  document.body.appendChild(viewer);

  function viewerButton(kind, text, label) {
    var button = el("button", "viewer-button " + kind, text);
    button.type = "button";
    button.title = label;
    button.setAttribute("aria-label", label);
    return button;
  }

  var openIndex = -1;
  var showingLarge = false;

  function downloadLink(file, text) {
    var link = el("a", "download", text);
    link.href = "w/" + file;
    link.setAttribute("download", file);
    return link;
  }

  // Try the copied movie in the browser unless it says it surely cannot play
  // the type; a failure while loading falls back to the still and downloads.
  function playable(item) {
    if (!item.movie) return false;
    var type = movieTypes[extensionOf(item.movie)];
    var probe = document.createElement("video");
    if (!probe.canPlayType) return false;
    return !type || type === "video/quicktime" || probe.canPlayType(type) !== "";
  }

  function movieNotice(item) {
    var still = el("img", "medium");
    still.src = "w/" + item.image;
    still.alt = item.label;
    media.appendChild(still);
    media.appendChild(el("p", "notice", "This browser cannot play this movie here; download it below."));
  }

  function fillViewer() {
    var item = items[openIndex];
    media.textContent = "";
    tools.textContent = "";
    media.className = "media";
    if (item.isMovie) {
      if (playable(item)) {
        var video = el("video", "medium");
        video.controls = true;
        video.preload = "metadata";
        video.setAttribute("playsinline", "");
        video.poster = "w/" + item.image;
        video.src = "w/" + item.movie;
        video.setAttribute("aria-label", item.label);
        video.addEventListener("error", function () {
          media.textContent = "";
          movieNotice(item);
        });
        media.appendChild(video);
      } else {
        movieNotice(item);
      }
      if (item.movie) tools.appendChild(downloadLink(item.movie, "Download movie (" + extensionOf(item.movie).slice(1) + ")"));
      if (item.flv) tools.appendChild(downloadLink(item.flv, "Download Flash video (flv)"));
    } else {
      var img = el("img", "medium");
      img.src = (showingLarge ? "f/" : "w/") + item.image;
      img.alt = item.label;
      media.appendChild(img);
      if (showingLarge) media.className = "media large";
      if (data.haveBigImg) {
        var toggle = el("button", "tool", showingLarge ? "Fit to window" : "Full size");
        toggle.type = "button";
        toggle.addEventListener("click", function () { showingLarge = !showingLarge; fillViewer(); });
        img.addEventListener("click", function () { showingLarge = !showingLarge; fillViewer(); });
        img.classList.add("zoomable");
        tools.appendChild(toggle);
        var original = el("a", "download", "Open original");
        original.href = "f/" + item.image;
        original.target = "_blank";
        original.rel = "noopener";
        tools.appendChild(original);
      }
    }
    caption.textContent = item.description;
    caption.hidden = !item.description;
    viewer.setAttribute("aria-label", item.label);
    position.textContent = (openIndex + 1) + " / " + items.length;
    previousButton.disabled = openIndex === 0;
    nextButton.disabled = openIndex === items.length - 1;
    // Warm the neighbours so that previous/next feel instant.
    [openIndex - 1, openIndex + 1].forEach(function (index) {
      if (index >= 0 && index < items.length) new Image().src = "w/" + items[index].image;
    });
  }

  function openItem(index) {
    if (index < 0 || index >= items.length) return;
    if (index !== openIndex) showingLarge = false;
    openIndex = index;
    var page = Math.floor(index / perPage);
    if (page !== currentPage) showPage(page);
    viewer.hidden = false;
    document.body.classList.add("viewing");
    fillViewer();
    viewer.focus({ preventScroll: true });
  }

  function closeViewer() {
    if (openIndex < 0) return;
    media.textContent = "";  // stops a playing movie
    viewer.hidden = true;
  viewer.tabIndex = -1;
    document.body.classList.remove("viewing");
    var returning = openIndex;
    openIndex = -1;
    var link = grid.querySelector("a[href='#" + (returning + 1) + "']");
    if (link) link.focus({ preventScroll: true });
  }

  // The address keeps the state (#page-2, #7) so that links, reloads and the
  // back button on a phone do what a visitor expects.
  function go(hash) { location.hash = hash; }
  function step(delta) {
    var target = openIndex + delta;
    if (target >= 0 && target < items.length) go("#" + (target + 1));
  }
  function leaveViewer() { go("#page-" + (currentPage + 1)); }

  function route() {
    var hash = location.hash.replace(/^#/, "");
    var pageMatch = /^page-(\d+)$/.exec(hash);
    if (/^\d+$/.test(hash) && items.length) {
      openItem(Math.min(Math.max(parseInt(hash, 10) - 1, 0), items.length - 1));
      return;
    }
    closeViewer();
    showPage(pageMatch ? parseInt(pageMatch[1], 10) - 1 : currentPage);
  }

  previousButton.addEventListener("click", function () { step(-1); });
  nextButton.addEventListener("click", function () { step(1); });
  closeButton.addEventListener("click", leaveViewer);
  viewer.addEventListener("click", function (event) {
    if (event.target === viewer || event.target === stage) leaveViewer();
  });

  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    var inViewer = openIndex >= 0;
    if (event.key === "Escape" && inViewer) {
      if (showingLarge) { showingLarge = false; fillViewer(); } else { leaveViewer(); }
    } else if (event.key === "ArrowLeft") {
      if (inViewer) step(-1); else if (currentPage > 0) go("#page-" + currentPage);
    } else if (event.key === "ArrowRight") {
      if (inViewer) step(1); else if (currentPage < pageCount - 1) go("#page-" + (currentPage + 2));
    } else {
      return;
    }
    event.preventDefault();
  });

  // Swipe left or right to move on, on the grid and in the viewer alike.
  var touchX = null, touchY = null;
  document.addEventListener("touchstart", function (event) {
    if (event.touches.length !== 1) { touchX = null; return; }
    touchX = event.touches[0].clientX;
    touchY = event.touches[0].clientY;
  }, { passive: true });
  document.addEventListener("touchend", function (event) {
    if (touchX === null || showingLarge) return;
    var dx = event.changedTouches[0].clientX - touchX, dy = event.changedTouches[0].clientY - touchY;
    touchX = null;
    if (Math.abs(dx) < 50 || Math.abs(dx) < 1.5 * Math.abs(dy)) return;
    var delta = dx < 0 ? 1 : -1;
    if (openIndex >= 0) step(delta);
    else if (currentPage + delta >= 0 && currentPage + delta < pageCount) go("#page-" + (currentPage + delta + 1));
  }, { passive: true });

  window.addEventListener("hashchange", route);
  route();
})();
