// The gallery page and its picture viewer, shared by every template: the build
// copies this file into each template's a/ folder, and the template's own
// style.css gives it its look. Reads galleryData (galdata.js), needs nothing
// else and works from a folder on disk. User texts are only ever set as text.
//
// The address keeps the state (#page-2, #7), so links and reloads work; one
// history entry per opened viewer, so Back closes it in one step.
(function () {
  "use strict";

  var root = document.getElementById("gallery");
  var data = window.galleryData;
  if (!root) return;
  if (!data || !Array.isArray(data.objects)) {
    root.appendChild(el("p", "notice", "The gallery data (galdata.js) could not be loaded."));
    return;
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text, label) {
    var node = el("button", className, text);
    node.type = "button";
    if (label) {
      node.setAttribute("aria-label", label);
      node.title = label;
    }
    return node;
  }

  // Line icons drawn in the text colour; every icon button also has a label.
  var icons = {
    zoomIn: "M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20M10.5 7.5v6M7.5 10.5h6",
    zoomOut: "M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20M7.5 10.5h6",
    download: "M12 4v11M7 10l5 5 5-5M5 19h14",
    play: "M8 5v14l11-7z",
    pause: "M7 5h3.5v14H7zM13.5 5H17v14h-3.5z",
    fullscreen: "M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5",
    fullscreenExit: "M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5",
    close: "M6 6l12 12M18 6L6 18",
    previous: "M15 5l-7 7 7 7",
    next: "M9 5l7 7-7 7"
  };

  function setIcon(node, iconName, text) {
    node.textContent = "";
    var svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    svg.setAttribute("class", "icon" + (iconName === "play" || iconName === "pause" ? " filled" : ""));
    var path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", icons[iconName]);
    svg.appendChild(path);
    node.appendChild(svg);
    if (text) node.appendChild(el("span", "tool-label", text));
  }

  function iconButton(className, iconName, label, text) {
    var node = button(className, undefined, label);
    setIcon(node, iconName, text);
    return node;
  }

  // A disabled button would drop the keyboard focus to <body>, so buttons that
  // come and go at the ends of the album are only marked as unavailable.
  function setAvailable(node, available) {
    if (available) node.removeAttribute("aria-disabled"); else node.setAttribute("aria-disabled", "true");
  }
  function available(node) { return node.getAttribute("aria-disabled") !== "true"; }

  // ---- Data -------------------------------------------------------------

  // The data keeps quotes as character references; show the characters.
  function shownText(text) {
    return String(text || "").replace(/&#034;/g, "\"").replace(/&#039;/g, "'");
  }

  function extensionOf(name) {
    var dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  }

  function boxOf(size, fallbackWidth, fallbackHeight) {
    size = size || {};
    return { width: Math.max(16, size.width | 0 || fallbackWidth), height: Math.max(16, size.height | 0 || fallbackHeight) };
  }

  var smallBox = boxOf(data.small, 100, 100);
  var mediumBox = boxOf(data.medium, 400, 300);
  var largeBox = boxOf(data.large, 800, 600);
  var haveLarge = data.haveBigImg !== false;

  // Movies: the web video a build may add ("webMovie", an MP4) comes first,
  // then the copied original when the browser may be able to play it. The
  // download is always the original file; the Flash video is never offered.
  var movieTypes = {
    mp4: "video/mp4", m4v: "video/mp4", mov: "video/quicktime", webm: "video/webm", ogv: "video/ogg",
    avi: "video/x-msvideo", mpg: "video/mpeg", mpeg: "video/mpeg"
  };

  var items = data.objects.map(function (object, index) {
    object = object || {};
    var description = shownText(object.description);
    var movie = String(object.movie || ""), webMovie = String(object.webMovie || "");
    var isMovie = Boolean(movie || webMovie || object.flv);
    return {
      index: index,
      image: String(object.image || ""),
      description: description,
      movie: movie,
      webMovie: webMovie,
      isMovie: isMovie,
      label: description || (isMovie ? "Movie " : "Picture ") + (index + 1),
      aspect: 0,        // width / height, known once any of its pictures has loaded
      largeWidth: 0     // the large picture's real width, known once it has loaded
    };
  });

  // Learns a picture's shape from any of its sizes; the viewer lays itself out
  // again when it showed this item with a guessed shape.
  function learnAspect(item, img) {
    if (!img.naturalWidth || !img.naturalHeight) return;
    var aspect = img.naturalWidth / img.naturalHeight;
    var changed = Math.abs(aspect - (item.aspect || 0)) > 0.01;
    item.aspect = aspect;
    if (changed && item.index === openIndex) layoutStage();
  }

  // The build fits every picture into the box of its size, keeping its shape.
  function fitInBox(aspect, box) {
    if (box.width / box.height >= aspect) return { width: Math.floor(aspect * box.height), height: box.height };
    return { width: box.width, height: Math.floor(box.width / aspect) };
  }

  var name = shownText(data.name);
  document.title = name || "Gallery";
  var rows = Math.max(1, data.rows | 0), cols = Math.max(1, data.cols | 0);
  var perPage = rows * cols;
  var pageCount = Math.max(1, Math.ceil(items.length / perPage));
  var rootStyle = document.documentElement.style;
  rootStyle.setProperty("--thumb-w", smallBox.width + "px");
  rootStyle.setProperty("--thumb-h", smallBox.height + "px");
  rootStyle.setProperty("--thumb-ratio", smallBox.width + " / " + smallBox.height);

  function cssNumber(element, property, fallback) {
    var value = parseFloat(getComputedStyle(element).getPropertyValue(property));
    return isFinite(value) ? value : fallback;
  }

  // ---- The page: header, grid of tiles, pager ----------------------------

  var header = el("header", "masthead");
  var headerInner = el("div", "masthead-inner");
  var title = el("h1", "title", name || "Gallery");
  title.dir = "auto";
  var count = el("p", "count");
  headerInner.appendChild(title);
  headerInner.appendChild(count);
  header.appendChild(headerInner);
  root.appendChild(header);

  var grid = el("ul", "tiles");
  grid.setAttribute("aria-label", "Pictures");
  root.appendChild(grid);
  var pager = el("nav", "pager");
  pager.setAttribute("aria-label", "Pages");
  root.appendChild(pager);

  var currentPage = -1;

  // Columns follow the screen: the configured count while tiles of their
  // designed width fit, fewer (never narrower than --tile-min) when not.
  function layoutGrid() {
    var gap = cssNumber(grid, "--tile-gap", 16);
    var tileMax = smallBox.width * cssNumber(grid, "--tile-scale", 1) + cssNumber(grid, "--tile-extra", 0);
    var tileMin = cssNumber(grid, "--tile-min", 150);
    var room = grid.clientWidth - cssNumber(grid, "padding-left", 0) - cssNumber(grid, "padding-right", 0);
    var columns = cols, width = tileMax;
    if (room < cols * tileMax + (cols - 1) * gap) {
      columns = Math.max(1, Math.min(cols, Math.floor((room + gap) / (Math.min(tileMin, tileMax) + gap))));
      width = Math.floor((room - (columns - 1) * gap) / columns);
    }
    grid.style.gridTemplateColumns = "repeat(" + columns + ", " + width + "px)";
    rootStyle.setProperty("--grid-width", columns * width + (columns - 1) * gap + "px");
  }

  function smallIsSharp(boxWidth) {
    return smallBox.width >= 0.9 * boxWidth * (window.devicePixelRatio || 1);
  }

  // After the small picture has loaded its shape is known: a tile that covers
  // its box with it may need the medium picture after all.
  function checkTileSharpness(img, item) {
    learnAspect(item, img);
    if (img.dataset.size !== "small" || !img.naturalWidth) return;
    var box = img.parentNode.getBoundingClientRect();
    var cover = getComputedStyle(img).objectFit === "cover";
    var scale = cover ? Math.max(box.width / img.naturalWidth, box.height / img.naturalHeight)
                      : Math.min(box.width / img.naturalWidth, box.height / img.naturalHeight);
    if (scale * (window.devicePixelRatio || 1) > 1.15) setTilePicture(img, item, "medium");
  }

  function setTilePicture(img, item, size) {
    img.dataset.size = size;
    img.src = (size === "small" ? "p/" : "w/") + item.image;
  }

  function makeTile(item) {
    var cell = el("li", "tile" + (item.isMovie ? " movie" : ""));
    var link = el("a", "tile-link");
    link.href = "#" + (item.index + 1);
    link.dataset.index = item.index;
    var box = el("span", "tile-box");
    link.appendChild(box);
    if (item.isMovie) {
      var mark = el("span", "movie-mark", "Movie");
      mark.setAttribute("aria-hidden", "true");
      box.appendChild(mark);
    }
    cell.appendChild(link);
    if (item.description) {
      var caption = el("p", "tile-caption", item.description);
      caption.dir = "auto";
      caption.setAttribute("aria-hidden", "true");
      cell.appendChild(caption);
    }
    return cell;
  }

  function addTilePicture(cell, item, eager) {
    var box = cell.querySelector(".tile-box");
    var img = el("img", "tile-picture");
    img.alt = item.label;
    img.decoding = "async";
    if (!eager) img.loading = "lazy";
    img.addEventListener("load", function () { checkTileSharpness(img, item); });
    img.addEventListener("error", function () { cell.querySelector(".tile-link").classList.add("missing"); });
    setTilePicture(img, item, smallIsSharp(box.clientWidth) ? "small" : "medium");
    box.insertBefore(img, box.firstChild);
  }

  function showPage(page, scrollToTop) {
    page = Math.min(Math.max(page, 0), pageCount - 1);
    if (page === currentPage) return;
    currentPage = page;
    grid.textContent = "";
    if (!items.length) {
      grid.appendChild(el("li", "empty", "This gallery has no pictures yet."));
      count.textContent = "No pictures yet";
      return;
    }
    var shown = items.slice(page * perPage, (page + 1) * perPage);
    var cells = shown.map(makeTile);
    cells.forEach(function (cell) { grid.appendChild(cell); });
    layoutGrid();
    // Tiles on the first screen load at once, the rest when scrolled near.
    var fold = window.innerHeight;
    cells.forEach(function (cell, index) {
      addTilePicture(cell, shown[index], cell.getBoundingClientRect().top < fold);
    });
    var first = page * perPage + 1, last = first + shown.length - 1;
    count.textContent = pageCount === 1 ? (items.length === 1 ? "1 item" : items.length + " items")
                                        : first + "\u2013" + last + " of " + items.length;
    drawPager();
    if (scrollToTop && window.scrollY > header.offsetTop) window.scrollTo(0, 0);
  }

  function pagerButton(text, page, label, current) {
    var node = button(current ? "page current" : "page", text, label);
    if (current) node.setAttribute("aria-current", "page");
    if (page < 0 || page >= pageCount) setAvailable(node, false);
    node.addEventListener("click", function () { if (available(node)) goToPage(page); });
    return node;
  }

  function drawPager() {
    pager.textContent = "";
    pager.hidden = pageCount < 2;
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

  function goToPage(page) {
    if (page < 0 || page >= pageCount || page === currentPage) return;
    history.pushState(null, "", "#page-" + (page + 1));
    showPage(page, true);
    var focused = pager.querySelector(".current");
    if (focused && pager.contains(document.activeElement)) focused.focus();
  }

  // ---- The viewer ---------------------------------------------------------

  var viewer = el("div", "viewer");
  viewer.setAttribute("role", "dialog");
  viewer.setAttribute("aria-modal", "true");
  viewer.hidden = true;
  viewer.tabIndex = -1;

  var bar = el("div", "viewer-bar");
  var position = el("p", "position");
  var tools = el("div", "viewer-tools");
  var zoomButton = iconButton("tool zoom", "zoomIn", "Full size", "Full size");
  zoomButton.setAttribute("aria-pressed", "false");
  var downloadLink = el("a", "tool download");
  setIcon(downloadLink, "download", "Download");
  var playButton = iconButton("tool play", "play", "Play slideshow", "Slideshow");
  playButton.setAttribute("aria-pressed", "false");
  var fullscreenButton = iconButton("tool fullscreen", "fullscreen", "Full screen");
  var closeButton = iconButton("tool close", "close", "Close (Esc)");
  [zoomButton, downloadLink, playButton, fullscreenButton, closeButton].forEach(function (node) {
    tools.appendChild(node);
  });
  bar.appendChild(position);
  bar.appendChild(tools);

  var body = el("div", "viewer-body");
  var stage = el("figure", "stage");
  var media = el("div", "media");
  var caption = el("figcaption", "viewer-caption");
  caption.dir = "auto";
  stage.appendChild(media);
  stage.appendChild(caption);
  var previousButton = iconButton("nav previous", "previous", "Previous (\u2190)");
  var nextButton = iconButton("nav next", "next", "Next (\u2192)");
  body.appendChild(previousButton);
  body.appendChild(stage);
  body.appendChild(nextButton);

  // A film strip of all items; shown only where the template's style shows it.
  var strip = el("div", "strip");
  strip.setAttribute("aria-label", "All pictures");
  strip.setAttribute("role", "group");

  viewer.appendChild(bar);
  viewer.appendChild(body);
  viewer.appendChild(strip);
  document.body.appendChild(viewer);

  var openIndex = -1;          // the item shown, -1 while closed
  var returnIndex = -1;        // the item whose tile gets the focus back
  var openedByVisitor = false; // the viewer's history entry is ours to go back over
  var picture = null;          // the <img> of the picture shown
  var video = null;            // the <video> of the movie shown
  var fitted = { width: 0, height: 0 };

  fullscreenButton.hidden = !(document.fullscreenEnabled && document.documentElement.requestFullscreen);

  function fillStrip() {
    if (strip.firstChild || getComputedStyle(strip).display === "none") return;
    items.forEach(function (item) {
      var link = el("a", "strip-item" + (item.isMovie ? " movie" : ""));
      link.href = "#" + (item.index + 1);
      link.tabIndex = -1;
      link.setAttribute("aria-label", item.label);
      var img = el("img");
      img.alt = "";
      img.loading = "lazy";
      img.src = "p/" + item.image;
      link.appendChild(img);
      link.addEventListener("click", function (event) {
        event.preventDefault();
        showItem(item.index);
      });
      strip.appendChild(link);
    });
  }

  function markStrip() {
    if (!strip.firstChild) return;
    Array.prototype.forEach.call(strip.children, function (link, index) {
      link.classList.toggle("current", index === openIndex);
      if (index === openIndex) link.setAttribute("aria-current", "true"); else link.removeAttribute("aria-current");
    });
    var current = strip.children[openIndex];
    if (current) strip.scrollLeft = current.offsetLeft - (strip.clientWidth - current.offsetWidth) / 2;
  }

  // The picture's shape: from any of its pictures that has loaded, else the
  // shape of the medium box until the first one arrives.
  function aspectOf(item) {
    if (item.aspect) return item.aspect;
    if (video && video.videoWidth) return video.videoWidth / video.videoHeight;
    return mediumBox.width / mediumBox.height;
  }

  // Fits the picture into the stage as large as it goes, with the caption
  // under it or, when that leaves the picture larger, beside it.
  function layoutStage() {
    if (openIndex < 0) return;
    var item = items[openIndex];
    var aspect = aspectOf(item);
    var width = stage.clientWidth - cssNumber(stage, "padding-left", 0) - cssNumber(stage, "padding-right", 0);
    var height = stage.clientHeight - cssNumber(stage, "padding-top", 0) - cssNumber(stage, "padding-bottom", 0);
    var gap = cssNumber(stage, "--caption-gap", 12);
    var hasCaption = Boolean(item.description) && !zoom.active;
    caption.hidden = !hasCaption;

    stage.classList.remove("caption-beside");
    var under = fitInto(width, height, aspect);
    if (hasCaption) {
      caption.style.width = Math.max(Math.min(width, 260), under.width) + "px";
      var captionHeight = caption.offsetHeight;
      under = fitInto(width, height - captionHeight - gap, aspect);
      caption.style.width = Math.max(Math.min(width, 260), under.width) + "px";
      under = fitInto(width, height - caption.offsetHeight - gap, aspect);
      var besideWidth = Math.min(320, Math.max(180, width * 0.25));
      var beside = fitInto(width - besideWidth - gap, height, aspect);
      if (beside.width * beside.height > 1.15 * under.width * under.height) {
        stage.classList.add("caption-beside");
        caption.style.width = besideWidth + "px";
        under = beside;
      }
    }
    fitted = under;
    media.style.width = fitted.width + "px";
    media.style.height = fitted.height + "px";
    if (picture && !zoom.active) choosePicture(item);
    if (zoom.active) applyZoom();
  }

  function fitInto(width, height, aspect) {
    width = Math.max(40, width);
    height = Math.max(40, height);
    if (width / height > aspect) return { width: Math.round(height * aspect), height: Math.round(height) };
    return { width: Math.round(width), height: Math.round(width / aspect) };
  }

  // The largest picture the shown size needs: the medium one when it is sharp
  // at this size on this screen, else the large one. Both are offered with
  // their real widths; the medium one is left out when it would look blurred,
  // so that no browser picks it to save bytes.
  function pictureChoice(item, displayWidth) {
    var aspect = aspectOf(item);
    var medium = fitInBox(aspect, mediumBox);
    var needed = displayWidth * (window.devicePixelRatio || 1);
    var candidates = [];
    if (!haveLarge || medium.width >= 0.9 * needed) candidates.push("w/" + item.image + " " + medium.width + "w");
    if (haveLarge) {
      var large = item.largeWidth || Math.max(fitInBox(aspect, largeBox).width, medium.width + 1);
      candidates.push("f/" + item.image + " " + large + "w");
    }
    return candidates.join(", ");
  }

  function choosePicture(item) {
    var srcset = zoom.active && haveLarge ? "f/" + item.image : pictureChoice(item, fitted.width);
    picture.sizes = fitted.width + "px";
    if (picture.getAttribute("srcset") !== srcset) picture.srcset = srcset;
  }

  function showPicture(item) {
    var img = el("img", "picture");
    picture = img;
    img.alt = item.label;
    img.decoding = "async";
    img.draggable = false;
    img.addEventListener("load", function () {
      if (/\/f\/[^/]*$/.test(img.currentSrc || img.src)) item.largeWidth = img.naturalWidth;
      learnAspect(item, img);
      if (picture !== img) return;  // the visitor has moved on
      media.classList.remove("loading");
      preloadNeighbours();
    });
    img.addEventListener("error", function () {
      if (picture !== img) return;
      media.classList.remove("loading");
      media.classList.add("missing");
    });
    media.classList.add("loading");
    media.appendChild(img);
    layoutStage();
    if (!img.getAttribute("srcset")) choosePicture(item);
    img.src = "w/" + item.image;  // for browsers without srcset
  }

  function movieSources(item) {
    var sources = [];
    if (item.webMovie) sources.push(item.webMovie);
    if (item.movie) {
      var type = movieTypes[extensionOf(item.movie)];
      var probe = document.createElement("video");
      // Browsers say "no" to QuickTime even when they play the common kinds of it.
      if (!type || type === "video/quicktime" || (probe.canPlayType && probe.canPlayType(type) !== "")) {
        sources.push(item.movie);
      }
    }
    return sources;
  }

  // Plays the first source that shows pictures; a source that fails or plays
  // only sound (no frames: videoWidth 0) hands over to the next, and when none
  // is left the still and a notice take its place.
  function showMovie(item) {
    var sources = movieSources(item);
    var player = el("video", "picture");
    video = player;
    player.controls = true;
    player.preload = "metadata";
    player.setAttribute("playsinline", "");
    player.poster = "w/" + item.image;
    player.setAttribute("aria-label", item.label);
    var next = 0;
    // Late events of a movie the visitor has already left are ignored.
    var current = function (handler) {
      return function () { if (video === player) handler(); };
    };
    var tryNext = current(function () {
      if (next >= sources.length) { movieFailed(item); return; }
      player.src = "w/" + sources[next++];
      player.load();
    });
    player.addEventListener("error", tryNext);
    player.addEventListener("loadedmetadata", current(function () {
      if (!player.videoWidth) { tryNext(); return; }
      layoutStage();
    }));
    player.addEventListener("play", current(suspendSlideshow));
    player.addEventListener("pause", current(resumeSlideshow));
    player.addEventListener("ended", current(resumeSlideshow));
    media.appendChild(player);
    layoutStage();
    tryNext();
  }

  function stopMovie() {
    if (!video) return;
    var player = video;
    video = null;
    player.pause();
    player.removeAttribute("src");
    player.load();
  }

  function movieFailed(item) {
    stopMovie();
    media.textContent = "";
    media.classList.add("movie-failed");
    var still = el("img", "picture");
    still.alt = item.label;
    still.src = "w/" + item.image;
    still.addEventListener("load", function () { learnAspect(item, still); });
    media.appendChild(still);
    var notice = el("p", "movie-notice");
    notice.setAttribute("role", "status");
    notice.appendChild(document.createTextNode("This browser cannot show this movie\u2019s picture. "));
    if (item.movie) {
      var link = el("a", "", "Download the movie");
      link.href = "w/" + item.movie;
      link.setAttribute("download", item.movie);
      notice.appendChild(link);
      notice.appendChild(document.createTextNode(" to watch it."));
    }
    media.appendChild(notice);
    resumeSlideshow();
  }

  function updateTools(item) {
    zoomButton.hidden = item.isMovie || !haveLarge;
    var file = item.isMovie ? item.movie : (haveLarge ? "f/" : "w/") + item.image;
    downloadLink.hidden = !file;
    if (item.isMovie && item.movie) {
      downloadLink.href = "w/" + item.movie;
      downloadLink.setAttribute("download", item.movie);
      downloadLink.setAttribute("aria-label", "Download the movie (" + extensionOf(item.movie).toUpperCase() + ")");
    } else if (!item.isMovie) {
      downloadLink.href = file;
      downloadLink.setAttribute("download", item.image);
      downloadLink.setAttribute("aria-label", "Download the picture");
    }
    setZoomLabel();
  }

  function fillViewer() {
    var item = items[openIndex];
    endZoom(false);
    stopMovie();
    media.textContent = "";
    media.className = "media";
    picture = null;
    caption.textContent = item.description;
    viewer.setAttribute("aria-label", item.label);
    position.textContent = (openIndex + 1) + " / " + items.length;
    setAvailable(previousButton, openIndex > 0);
    setAvailable(nextButton, openIndex < items.length - 1);
    updateTools(item);
    fillStrip();
    markStrip();
    if (item.isMovie) showMovie(item); else showPicture(item);
    restartSlideshowTimer();
  }

  function preloadNeighbours() {
    [openIndex + 1, openIndex - 1].forEach(function (index) {
      var item = items[index];
      if (!item || item.isMovie) return;
      var img = new Image();
      img.sizes = fitted.width + "px";
      img.srcset = pictureChoice(item, fitted.width);
      img.addEventListener("load", function () { learnAspect(item, img); });
    });
  }

  function showItem(index) {
    if (index < 0 || index >= items.length) return;
    openIndex = index;
    returnIndex = index;
    history.replaceState(null, "", "#" + (index + 1));
    fillViewer();
  }

  function step(delta) {
    var target = openIndex + delta;
    if (openIndex >= 0 && target >= 0 && target < items.length) showItem(target);
  }

  function openViewer(index) {
    if (index < 0 || index >= items.length) return;
    var wasOpen = openIndex >= 0;
    if (wasOpen && index === openIndex) return;
    openIndex = index;
    returnIndex = index;
    showPage(Math.floor(index / perPage), false);
    if (!wasOpen) {
      viewer.hidden = false;
      root.inert = true;
      document.body.classList.add("viewing");
    }
    fillViewer();
    if (!wasOpen) viewer.focus({ preventScroll: true });
  }

  function hideViewer() {
    if (openIndex < 0) return;
    stopSlideshow();
    endZoom(false);
    stopMovie();
    media.textContent = "";
    picture = null;
    viewer.hidden = true;
    root.inert = false;
    document.body.classList.remove("viewing");
    openIndex = -1;
    var page = Math.floor(returnIndex / perPage);
    history.replaceState(null, "", "#page-" + (page + 1));
    showPage(page, false);
    var link = grid.querySelector(".tile-link[data-index='" + returnIndex + "']");
    if (link) {
      link.focus({ preventScroll: true });
      var box = link.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) link.scrollIntoView({ block: "center" });
    }
  }

  // Leaving goes back over the viewer's own history entry when there is one,
  // so the visitor's Back button and × agree; a viewer opened straight from
  // an address just turns into the page of its item.
  function leaveViewer() {
    if (openIndex < 0) return;
    if (openedByVisitor) {
      openedByVisitor = false;
      history.back();
    } else {
      hideViewer();
    }
  }

  // ---- Full size: zoom into the large picture -------------------------------
  //
  // The picture is laid out at zoom times its fitted size and moved so that
  // it never leaves a gap it could fill: every part of it can be brought into
  // view by dragging, the wheel, pinching or the arrow keys.

  var zoom = { active: false, scale: 1, x: 0, y: 0 };

  function fullSizeScale() {
    var item = items[openIndex];
    var realWidth = item.largeWidth || (picture && picture.naturalWidth) || fitted.width;
    return Math.max(2, realWidth / (window.devicePixelRatio || 1) / fitted.width);
  }

  function maxScale() { return Math.max(4, 2 * fullSizeScale()); }

  function startZoom(scale, atX, atY) {
    if (!picture || !haveLarge || openIndex < 0) return;
    zoom.active = true;
    stage.classList.add("zoomed");
    suspendSlideshow();
    layoutStage();
    choosePicture(items[openIndex]);
    var width = stage.clientWidth, height = stage.clientHeight;
    zoom.scale = 1;
    zoom.x = (width - fitted.width) / 2;
    zoom.y = (height - fitted.height) / 2;
    zoomTo(scale, atX === undefined ? width / 2 : atX, atY === undefined ? height / 2 : atY);
    setZoomLabel();
  }

  function endZoom(relayout) {
    if (!zoom.active) return;
    zoom.active = false;
    stage.classList.remove("zoomed");
    if (picture) {
      picture.style.width = picture.style.height = picture.style.left = picture.style.top = "";
    }
    setZoomLabel();
    if (relayout) {
      layoutStage();
      resumeSlideshow();
    }
  }

  function setZoomLabel() {
    var label = zoom.active ? "Fit to screen" : "Full size";
    setIcon(zoomButton, zoom.active ? "zoomOut" : "zoomIn", label);
    zoomButton.setAttribute("aria-label", label);
    zoomButton.title = label + (zoom.active ? " (Esc)" : "");
    zoomButton.setAttribute("aria-pressed", zoom.active ? "true" : "false");
  }

  // Zooms by `scale` (relative to the fitted size) around a point of the stage.
  function zoomTo(scale, atX, atY) {
    scale = Math.min(Math.max(scale, 1), maxScale());
    var ratio = scale / zoom.scale;
    zoom.x = atX - (atX - zoom.x) * ratio;
    zoom.y = atY - (atY - zoom.y) * ratio;
    zoom.scale = scale;
    applyZoom();
  }

  function panBy(dx, dy) {
    zoom.x += dx;
    zoom.y += dy;
    applyZoom();
  }

  function applyZoom() {
    if (!picture) return;
    var width = stage.clientWidth, height = stage.clientHeight;
    var shownWidth = fitted.width * zoom.scale, shownHeight = fitted.height * zoom.scale;
    zoom.x = shownWidth <= width ? (width - shownWidth) / 2 : Math.min(0, Math.max(width - shownWidth, zoom.x));
    zoom.y = shownHeight <= height ? (height - shownHeight) / 2 : Math.min(0, Math.max(height - shownHeight, zoom.y));
    picture.style.width = shownWidth + "px";
    picture.style.height = shownHeight + "px";
    picture.style.left = zoom.x + "px";
    picture.style.top = zoom.y + "px";
  }

  function toggleZoom(atX, atY) {
    if (zoom.active) endZoom(true); else startZoom(fullSizeScale(), atX, atY);
  }

  function stagePoint(event) {
    var frame = stage.getBoundingClientRect();
    return { x: event.clientX - frame.left, y: event.clientY - frame.top };
  }

  // Pointers on the picture: drag to move, two fingers to pinch, a click (or a
  // double tap) to zoom in or out. A single tap does nothing, so a phone never
  // starts loading a large picture by accident.
  var pointers = {};
  var gesture = null;
  var lastTap = 0;

  function pointerList() { return Object.keys(pointers).map(function (id) { return pointers[id]; }); }

  stage.addEventListener("pointerdown", function (event) {
    if (!picture || event.button > 0 || !media.contains(event.target)) return;
    pointers[event.pointerId] = { x: event.clientX, y: event.clientY };
    if (stage.setPointerCapture) stage.setPointerCapture(event.pointerId);
    var list = pointerList();
    gesture = { moved: false, startX: event.clientX, startY: event.clientY, pinch: list.length === 2 };
    if (gesture.pinch) {
      gesture.distance = Math.hypot(list[0].x - list[1].x, list[0].y - list[1].y);
      gesture.startScale = zoom.active ? zoom.scale : 1;
    }
  });

  stage.addEventListener("pointermove", function (event) {
    var last = pointers[event.pointerId];
    if (!last || !gesture) return;
    var dx = event.clientX - last.x, dy = event.clientY - last.y;
    pointers[event.pointerId] = { x: event.clientX, y: event.clientY };
    if (Math.abs(event.clientX - gesture.startX) + Math.abs(event.clientY - gesture.startY) > 6) gesture.moved = true;
    var list = pointerList();
    if (gesture.pinch && list.length === 2) {
      var distance = Math.hypot(list[0].x - list[1].x, list[0].y - list[1].y);
      var middle = stagePoint({ clientX: (list[0].x + list[1].x) / 2, clientY: (list[0].y + list[1].y) / 2 });
      var scale = gesture.startScale * distance / Math.max(1, gesture.distance);
      if (!zoom.active && scale > 1.05) startZoom(1, middle.x, middle.y);
      if (zoom.active) zoomTo(scale, middle.x, middle.y);
    } else if (zoom.active && list.length === 1) {
      panBy(dx, dy);
    }
  });

  function pointerEnd(event) {
    if (!pointers[event.pointerId]) return;
    delete pointers[event.pointerId];
    if (!gesture || pointerList().length) return;
    var finished = gesture;
    gesture = null;
    if (finished.pinch) {
      if (zoom.active && zoom.scale <= 1.02) endZoom(true);
      return;
    }
    if (finished.moved || event.type === "pointercancel" || event.target.closest("video")) return;
    var point = stagePoint(event);
    if (event.pointerType === "mouse") {
      if (event.target === picture) toggleZoom(point.x, point.y);
      return;
    }
    var now = Date.now();
    if (now - lastTap < 350) {
      lastTap = 0;
      toggleZoom(point.x, point.y);
    } else {
      lastTap = now;
    }
  }
  stage.addEventListener("pointerup", pointerEnd);
  stage.addEventListener("pointercancel", pointerEnd);

  stage.addEventListener("wheel", function (event) {
    if (!picture || !haveLarge) return;
    event.preventDefault();
    var point = stagePoint(event);
    var factor = Math.exp(-event.deltaY * (event.deltaMode === 1 ? 0.05 : 0.002));
    if (!zoom.active) {
      if (factor > 1) startZoom(factor, point.x, point.y);
      return;
    }
    zoomTo(zoom.scale * factor, point.x, point.y);
    if (zoom.scale <= 1) endZoom(true);
  }, { passive: false });

  zoomButton.addEventListener("click", function () { toggleZoom(); });

  // ---- Slideshow and full screen ------------------------------------------

  var slideshow = { on: false, timer: 0, held: false };
  var slideSeconds = 5;

  function setPlayLabel() {
    playButton.setAttribute("aria-pressed", slideshow.on ? "true" : "false");
    playButton.setAttribute("aria-label", slideshow.on ? "Pause slideshow" : "Play slideshow");
    playButton.title = playButton.getAttribute("aria-label");
    setIcon(playButton, slideshow.on ? "pause" : "play", "Slideshow");
  }

  function restartSlideshowTimer() {
    clearTimeout(slideshow.timer);
    slideshow.timer = 0;
    if (!slideshow.on || slideshow.held || openIndex < 0) return;
    slideshow.timer = setTimeout(function () {
      if (openIndex >= items.length - 1) stopSlideshow(); else step(1);
    }, slideSeconds * 1000);
  }

  function startSlideshow() {
    slideshow.on = true;
    slideshow.held = Boolean(video && !video.paused) || zoom.active;
    setPlayLabel();
    restartSlideshowTimer();
  }

  function stopSlideshow() {
    slideshow.on = false;
    clearTimeout(slideshow.timer);
    setPlayLabel();
  }

  function suspendSlideshow() {
    slideshow.held = true;
    clearTimeout(slideshow.timer);
  }

  function resumeSlideshow() {
    slideshow.held = Boolean(video && !video.paused && !video.ended) || zoom.active;
    restartSlideshowTimer();
  }

  playButton.addEventListener("click", function () {
    if (slideshow.on) stopSlideshow(); else startSlideshow();
  });
  setPlayLabel();

  function setFullscreenLabel() {
    var on = Boolean(document.fullscreenElement);
    fullscreenButton.setAttribute("aria-label", on ? "Leave full screen" : "Full screen");
    fullscreenButton.title = fullscreenButton.getAttribute("aria-label");
    setIcon(fullscreenButton, on ? "fullscreenExit" : "fullscreen");
  }
  fullscreenButton.addEventListener("click", function () {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      var request = document.documentElement.requestFullscreen();
      if (request && request.catch) request.catch(function () {});
    }
  });
  document.addEventListener("fullscreenchange", setFullscreenLabel);
  setFullscreenLabel();

  // ---- Keys, swipes, clicks -------------------------------------------------

  previousButton.addEventListener("click", function () { if (available(previousButton)) step(-1); });
  nextButton.addEventListener("click", function () { if (available(nextButton)) step(1); });
  closeButton.addEventListener("click", leaveViewer);
  body.addEventListener("click", function (event) {
    if (event.target === body) leaveViewer();
  });

  function focusables() {
    return Array.prototype.filter.call(
      viewer.querySelectorAll("button:not([tabindex='-1']), a[href]:not([tabindex='-1']), video, [tabindex]:not([tabindex='-1'])"),
      function (node) { return !node.hidden && node.offsetParent !== null; });
  }

  // Tab and Shift+Tab go round the viewer's controls and never into the page.
  function keepFocusInViewer(event) {
    var list = focusables();
    if (!list.length) { event.preventDefault(); return; }
    var index = list.indexOf(document.activeElement);
    var target = event.shiftKey ? (index <= 0 ? list[list.length - 1] : null)
                                : (index === list.length - 1 || index < 0 ? list[0] : null);
    if (target) {
      event.preventDefault();
      target.focus();
    }
  }

  function viewerKey(event) {
    var key = event.key;
    var pan = 60;
    if (key === "Tab") { keepFocusInViewer(event); return true; }
    if (key === "Escape") { if (zoom.active) endZoom(true); else leaveViewer(); return true; }
    var inMovie = event.target && event.target.closest && event.target.closest("video");
    if (zoom.active) {
      if (key === "ArrowLeft") panBy(pan, 0);
      else if (key === "ArrowRight") panBy(-pan, 0);
      else if (key === "ArrowUp") panBy(0, pan);
      else if (key === "ArrowDown") panBy(0, -pan);
      else if (key === "+" || key === "=") zoomTo(zoom.scale * 1.25, stage.clientWidth / 2, stage.clientHeight / 2);
      else if (key === "-") { zoomTo(zoom.scale / 1.25, stage.clientWidth / 2, stage.clientHeight / 2); if (zoom.scale <= 1) endZoom(true); }
      else if (key === "0") endZoom(true);
      else return false;
      return true;
    }
    if (inMovie) return false;
    if (key === "ArrowLeft") step(-1);
    else if (key === "ArrowRight") step(1);
    else if ((key === "+" || key === "=") && !zoomButton.hidden) startZoom(fullSizeScale());
    else return false;
    return true;
  }

  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    var handled;
    if (openIndex >= 0) {
      handled = viewerKey(event);
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      goToPage(currentPage + (event.key === "ArrowLeft" ? -1 : 1));
      handled = true;
    }
    if (handled && event.key !== "Tab") event.preventDefault();
  });

  // A swipe to the left or right moves on by one, in the viewer and between
  // pages alike; the page's own horizontal overscroll (the browser's swipe
  // back) is switched off in the style sheet so that it cannot act as well.
  var touchStart = null;
  document.addEventListener("touchstart", function (event) {
    touchStart = event.touches.length === 1 ? { x: event.touches[0].clientX, y: event.touches[0].clientY } : null;
  }, { passive: true });
  document.addEventListener("touchmove", function (event) {
    if (event.touches.length > 1) touchStart = null;
  }, { passive: true });
  document.addEventListener("touchend", function (event) {
    if (!touchStart || zoom.active || event.touches.length) return;
    var dx = event.changedTouches[0].clientX - touchStart.x, dy = event.changedTouches[0].clientY - touchStart.y;
    touchStart = null;
    if (Math.abs(dx) < 50 || Math.abs(dx) < 1.5 * Math.abs(dy)) return;
    var delta = dx < 0 ? 1 : -1;
    if (openIndex >= 0) step(delta); else goToPage(currentPage + delta);
  }, { passive: true });

  // ---- Address and history --------------------------------------------------

  function route(fromVisitor) {
    var hash = location.hash.replace(/^#/, "");
    var pageMatch = /^page-(\d+)$/.exec(hash);
    if (/^\d+$/.test(hash) && items.length) {
      var index = Math.min(Math.max(parseInt(hash, 10) - 1, 0), items.length - 1);
      if (openIndex < 0) openedByVisitor = fromVisitor;
      openViewer(index);
      return;
    }
    if (openIndex >= 0) {
      openedByVisitor = false;
      hideViewer();
      return;
    }
    showPage(pageMatch ? parseInt(pageMatch[1], 10) - 1 : 0, fromVisitor);
  }

  window.addEventListener("popstate", function () { route(true); });
  window.addEventListener("hashchange", function () { route(true); });

  var resizeTimer = 0;
  window.addEventListener("resize", function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      if (items.length) layoutGrid();
      layoutStage();
    }, 80);
  });

  route(false);
})();
