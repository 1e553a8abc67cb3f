// The gallery's view: the page (title, grid of tiles, pager) and the picture
// viewer, drawn from GalleryModel's data. It handles no input of its own:
// input.js calls the operations it returns. User texts are only ever set as
// text, never as markup.
var GalleryView = (function (model) {
  "use strict";

  var text = model.text;

  function el(tag, className, content) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  function button(className, content, label) {
    var node = el("button", className, content);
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

  function setIcon(node, iconName, label) {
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
    if (label) node.appendChild(el("span", "tool-label", label));
  }

  function iconButton(className, iconName, label, shownLabel) {
    var node = button(className, undefined, label);
    setIcon(node, iconName, shownLabel);
    return node;
  }

  // A disabled button would drop the keyboard focus to <body>, so buttons that
  // come and go at the ends of the album are only marked as unavailable.
  function setAvailable(node, isAvailable) {
    if (isAvailable) node.removeAttribute("aria-disabled"); else node.setAttribute("aria-disabled", "true");
  }
  function available(node) { return node.getAttribute("aria-disabled") !== "true"; }

  function cssNumber(element, property, fallback) {
    var value = parseFloat(getComputedStyle(element).getPropertyValue(property));
    return isFinite(value) ? value : fallback;
  }

  function ratio() { return window.devicePixelRatio || 1; }

  // Tiles narrower than this (CSS pixels) show a movie's mark without its word.
  var NARROW_TILE = 100;

  // Movies: the web video a build may add ("webMovie", an MP4) comes first,
  // then the copied original when the browser may be able to play it. The
  // download is always the original file; the Flash video is never offered.
  var movieTypes = {
    mp4: "video/mp4", m4v: "video/mp4", mov: "video/quicktime", webm: "video/webm", ogv: "video/ogg",
    avi: "video/x-msvideo", mpg: "video/mpeg", mpeg: "video/mpeg"
  };

  function movieSources(item) {
    var sources = [];
    if (item.webMovie) sources.push(item.webMovie);
    if (item.movie) {
      var type = movieTypes[model.extensionOf(item.movie)];
      var probe = document.createElement("video");
      // Browsers say "no" to QuickTime even when they play the common kinds of it.
      if (!type || type === "video/quicktime" || (probe.canPlayType && probe.canPlayType(type) !== "")) {
        sources.push(item.movie);
      }
    }
    return sources;
  }

  // The grid: the page's parts, its layout and the tiles' pictures.
  function addGrid(view) {
    var gallery = view.gallery, items = view.items, rootStyle = view.rootStyle, learnAspect = view.learnAspect,
        root = view.root;

    var header = el("header", "masthead");
    var headerInner = el("div", "masthead-inner");
    var title = el("h1", "title", gallery.name || text("gallery"));
    title.dir = "auto";
    var count = el("p", "count");
    headerInner.appendChild(title);
    headerInner.appendChild(count);
    header.appendChild(headerInner);
    root.appendChild(header);

    var grid = el("ul", "tiles");
    grid.setAttribute("aria-label", text("pictures"));
    root.appendChild(grid);
    var pager = el("nav", "pager");
    pager.setAttribute("aria-label", text("pages"));
    root.appendChild(pager);

    // The template says how its grid is laid out: "rows" of tiles keeping each
    // picture's shape, or "columns" of equal tiles across the width.
    function gridStyle() {
      var style = getComputedStyle(grid);
      var room = grid.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
      return {
        rows: style.getPropertyValue("--grid-layout").trim() === "rows",
        room: Math.max(100, room),
        gap: cssNumber(grid, "--tile-gap", 16),
        minWidth: cssNumber(grid, "--tile-min", 150),
        rowHeight: cssNumber(grid, "--row-height", 180),
        chrome: cssNumber(grid, "--tile-chrome", 0),
        frame: cssNumber(grid, "--tile-frame", 0)
      };
    }

    function aspectForTile(item) {
      return item.aspect || gallery.mediumBox.width / gallery.mediumBox.height;
    }

    // How many items a page holds on this screen, from the grid's geometry.
    function itemsPerPage() {
      var look = gridStyle();
      var configured = gallery.rows * gallery.cols;
      var height = Math.max(200, window.innerHeight);
      if (look.rows) {
        var meanWidth = look.rowHeight * (gallery.mediumBox.width / gallery.mediumBox.height) + look.gap;
        return model.perPage(configured, Math.round(look.room / meanWidth), Math.ceil(height / (look.rowHeight + look.gap)));
      }
      var columns = model.gridColumns(look.room, look.gap, look.minWidth);
      var tileHeight = (columns.width - 2 * look.frame) * gallery.mediumBox.height / gallery.mediumBox.width;
      var rowHeight = tileHeight + 2 * look.frame + look.chrome + look.gap;
      return model.perPage(configured, columns.columns, Math.ceil(height / rowHeight));
    }

    // Lays the shown tiles out across the grid's width and sets each tile's
    // picture to the smallest that is sharp on this screen. `measured` is
    // the grid's look taken before its tiles were added, which saves laying
    // the page out twice; it is taken again when the tiles brought a scroll
    // bar that made the grid narrower.
    function layoutGrid(measured) {
      var cells = Array.prototype.slice.call(grid.querySelectorAll(".tile"));
      if (!cells.length) return;
      var look = measured || gridStyle();
      var shown = cells.map(function (cell) { return items[cell.firstChild.dataset.index | 0]; });
      if (look.rows) {
        grid.classList.add("rows");
        grid.style.gridTemplateColumns = "";
        model.justifiedRows(shown.map(aspectForTile), look.room, look.rowHeight, look.gap).forEach(function (row) {
          for (var i = row.first; i < row.first + row.count; ++i) {
            var tileWidth = Math.floor(aspectForTile(shown[i]) * row.height * 100) / 100;
            cells[i].style.width = tileWidth + "px";
            // A tile too narrow for the movie mark's word shows only its sign.
            cells[i].classList.toggle("narrow", tileWidth < NARROW_TILE);
            cells[i].style.height = row.height + "px";
          }
        });
        rootStyle.setProperty("--grid-width", look.room + "px");
      } else {
        grid.classList.remove("rows");
        var columns = model.gridColumns(look.room, look.gap, look.minWidth);
        grid.style.gridTemplateColumns = "repeat(" + columns.columns + ", " + columns.width + "px)";
        rootStyle.setProperty("--grid-width", columns.columns * columns.width + (columns.columns - 1) * look.gap + "px");
      }
      if (measured && gridStyle().room !== measured.room) {
        layoutGrid();
        return;
      }
      var pictures = cells.map(function (cell) { return cell.querySelector(".tile-picture"); });
      var all = cells.map(function (cell, index) { return index; });
      var fresh = pictures.every(function (img) { return !img || !img.getAttribute("src"); });
      // Later layouts of the same page only change the pictures' sizes.
      if (fresh) loadFirstPictures(cells, pictures, shown);
      else setTilePictures(pictures, shown, all, tilePictures(pictures, shown, all));
    }

    // A page's first pictures load in two steps: the largest pictures on the
    // first screen (the page's largest paint) alone, so that they get the
    // whole link, then, once those are drawn, the others, those below the
    // screen when scrolled near.
    function loadFirstPictures(cells, pictures, shown) {
      var all = cells.map(function (cell, index) { return index; });
      var fold = window.innerHeight;
      var boxes = cells.map(function (cell) { return cell.getBoundingClientRect(); });
      // The largest paint is the largest picture, not the largest frame: a
      // picture fitted into its frame may fill only part of it.
      var painted = pictures.map(function (img, index) {
        if (!img) return 0;
        var box = img.parentNode;
        return model.paintedArea(shown[index], gallery, box.clientWidth, box.clientHeight,
                                 getComputedStyle(img).objectFit === "cover");
      });
      var largest = all.filter(function (index) { return boxes[index].top < fold && pictures[index]; })
        .sort(function (a, b) { return painted[b] - painted[a] || a - b; })
        .slice(0, 3);
      // Those on the first screen, then in a task of their own (starting
      // many loads takes a while on a slow phone) those below it.
      var loadTheOthers = function (belowTheFold) {
        var others = all.filter(function (index) {
          return largest.indexOf(index) < 0 && (boxes[index].top >= fold) === belowTheFold && pictures[index] &&
                 pictures[index].isConnected && !pictures[index].getAttribute("src");
        });
        var urls = tilePictures(pictures, shown, others);
        if (belowTheFold) others.forEach(function (index) { pictures[index].loading = "lazy"; });
        setTilePictures(pictures, shown, others, urls);
        if (!belowTheFold) setTimeout(loadTheOthers, 0, true);
      };
      var urls = tilePictures(pictures, shown, largest);
      largest.forEach(function (index) { pictures[index].setAttribute("fetchpriority", "high"); });
      setTilePictures(pictures, shown, largest, urls);
      // A picture is drawn once decoded, which may be frames after it has
      // loaded: the others start once the frame that draws the first ones
      // is on the screen.
      var drawn = largest.map(function (index) {
        var img = pictures[index];
        return img.decode ? img.decode().catch(function () {}) : new Promise(function (done) {
          img.addEventListener("load", done, { once: true });
          img.addEventListener("error", done, { once: true });
        });
      });
      Promise.all(drawn).then(function () {
        requestAnimationFrame(function () {
          requestAnimationFrame(function () { setTimeout(loadTheOthers, 0, false); });
        });
      });
    }

    // The smallest copies that are sharp on this screen for the tiles'
    // pictures at `indexes` of the shown ones. Only measures, so that a page
    // whose tiles all change is laid out once.
    function tilePictures(pictures, shown, indexes) {
      return indexes.map(function (index) {
        var img = pictures[index];
        if (!img) return "";
        var box = img.parentNode;
        var cover = getComputedStyle(img).objectFit === "cover";
        return model.tilePictureFor(shown[index], gallery, box.clientWidth, box.clientHeight, ratio(), cover);
      });
    }

    function setTilePictures(pictures, shown, indexes, urls) {
      indexes.forEach(function (index, n) {
        if (!urls[n]) return;
        shown[index].tileUrl = urls[n];
        if (pictures[index].getAttribute("src") !== urls[n]) pictures[index].src = urls[n];
      });
    }

    function makeTile(item) {
      var cell = el("li", "tile" + (item.isMovie ? " movie" : ""));
      var link = el("a", "tile-link");
      link.href = "#" + (item.index + 1);
      link.dataset.index = item.index;
      var box = el("span", "tile-box");
      link.appendChild(box);
      var img = el("img", "tile-picture");
      // A movie tile says that it is one: its picture is only the movie's still.
      img.alt = item.isMovie && item.description ? text("movieTile", item.label) : item.label;
      img.decoding = "async";
      img.addEventListener("load", function () { learnAspect(item, img); });
      img.addEventListener("error", function () { link.classList.add("missing"); });
      box.appendChild(img);
      if (item.isMovie) {
        var mark = el("span", "movie-mark", text("movieMark"));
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

    Object.assign(view.parts, { count: count, grid: grid, header: header, headerInner: headerInner, pager: pager,
        title: title });
    Object.assign(view, { gridStyle: gridStyle, itemsPerPage: itemsPerPage, layoutGrid: layoutGrid,
        makeTile: makeTile });
  }

  // Pages: the items a page shows, the pager and moving between pages.
  function addPages(view) {
    var items = view.items, state = view.state, count = view.parts.count, grid = view.parts.grid,
        header = view.parts.header, pager = view.parts.pager;

    function pageCount() { return Math.max(1, Math.ceil(items.length / state.perPage)); }

    function showPage(page, scrollToTop) {
      page = Math.min(Math.max(page, 0), pageCount() - 1);
      if (page === state.currentPage) return;
      state.currentPage = page;
      grid.textContent = "";
      if (!items.length) {
        grid.appendChild(el("li", "empty", text("empty")));
        count.textContent = text("emptyCount");
        return;
      }
      var shown = items.slice(page * state.perPage, (page + 1) * state.perPage);
      var look = view.gridStyle();
      shown.forEach(function (item) { grid.appendChild(view.makeTile(item)); });
      view.layoutGrid(look);
      var first = page * state.perPage + 1, last = first + shown.length - 1;
      count.textContent = pageCount() === 1 ? (items.length === 1 ? text("oneItem") : text("items", items.length))
                                            : text("range", first, last, items.length);
      drawPager();
      if (scrollToTop && window.scrollY > header.offsetTop) window.scrollTo(0, 0);
    }

    function pagerButton(label, page, name, current) {
      var node = button(current ? "page current" : "page", label, name);
      if (current) node.setAttribute("aria-current", "page");
      if (page < 0 || page >= pageCount()) setAvailable(node, false);
      node.addEventListener("click", function () { if (available(node)) goToPage(page); });
      return node;
    }

    function drawPager() {
      pager.textContent = "";
      var pages = pageCount();
      pager.hidden = pages < 2;
      if (pages < 2) return;
      pager.appendChild(pagerButton("\u2039", state.currentPage - 1, text("previousPage")));
      for (var page = 0; page < pages; ++page) {
        var near = Math.abs(page - state.currentPage) <= 2 || page === 0 || page === pages - 1;
        if (near) {
          pager.appendChild(pagerButton(String(page + 1), page, text("page", page + 1), page === state.currentPage));
        } else if (pager.lastChild && pager.lastChild.className !== "gap") {
          pager.appendChild(el("span", "gap", "\u2026"));
        }
      }
      pager.appendChild(pagerButton("\u203a", state.currentPage + 1, text("nextPage")));
    }

    function goToPage(page) {
      if (page < 0 || page >= pageCount() || page === state.currentPage) return;
      history.pushState(null, "", "#page-" + (page + 1));
      showPage(page, true);
      var focused = pager.querySelector(".current");
      if (focused && pager.contains(document.activeElement)) focused.focus();
    }

    // A new screen size may hold another number of items per page: the page
    // with the first item shown so far is shown again.
    function relayoutPage() {
      if (!items.length) return;
      var perPage = view.itemsPerPage();
      if (perPage !== state.perPage) {
        var firstShown = Math.max(0, state.currentPage) * state.perPage;
        state.perPage = perPage;
        state.currentPage = -1;
        showPage(Math.floor(firstShown / perPage), false);
      } else {
        view.layoutGrid();
      }
    }

    Object.assign(view, { goToPage: goToPage, relayoutPage: relayoutPage, showPage: showPage });
  }

  // The viewer's parts: bar, stage, arrows, strip and the live region.
  function addViewerParts(view) {
    var viewer = el("div", "viewer");
    viewer.setAttribute("role", "dialog");
    viewer.setAttribute("aria-modal", "true");
    viewer.hidden = true;
    viewer.tabIndex = -1;

    var bar = el("div", "viewer-bar");
    var position = el("p", "position");
    position.setAttribute("aria-hidden", "true");
    var tools = el("div", "viewer-tools");
    var zoomButton = iconButton("tool zoom", "zoomIn", text("fullSize"), text("fullSize"));
    zoomButton.setAttribute("aria-pressed", "false");
    var downloadLink = el("a", "tool download");
    setIcon(downloadLink, "download", text("download"));
    var playButton = iconButton("tool play", "play", text("playSlideshow"), text("slideshow"));
    playButton.setAttribute("aria-pressed", "false");
    var fullscreenButton = iconButton("tool fullscreen", "fullscreen", text("fullScreen"));
    var closeButton = iconButton("tool close", "close", text("close"));
    [zoomButton, downloadLink, playButton, fullscreenButton, closeButton].forEach(function (node) {
      tools.appendChild(node);
    });
    bar.appendChild(position);
    bar.appendChild(tools);

    // Says where the visitor is after every step, for screen readers.
    var announcer = el("p", "announce");
    announcer.setAttribute("aria-live", "polite");
    announcer.setAttribute("aria-atomic", "true");

    var body = el("div", "viewer-body");
    var stage = el("figure", "stage");
    var media = el("div", "media");
    var caption = el("figcaption", "viewer-caption");
    caption.dir = "auto";
    stage.appendChild(media);
    stage.appendChild(caption);
    var previousButton = iconButton("nav previous", "previous", text("previous"));
    var nextButton = iconButton("nav next", "next", text("next"));
    body.appendChild(stage);
    body.appendChild(previousButton);
    body.appendChild(nextButton);

    // A film strip of all items; shown only where the template's style shows it.
    var strip = el("div", "strip");
    strip.setAttribute("aria-label", text("allPictures"));
    strip.setAttribute("role", "group");

    viewer.appendChild(bar);
    viewer.appendChild(body);
    viewer.appendChild(strip);
    viewer.appendChild(announcer);
    document.body.appendChild(viewer);

    fullscreenButton.hidden = !(document.fullscreenEnabled && document.documentElement.requestFullscreen);

    Object.assign(view.parts, { announcer: announcer, bar: bar, body: body, caption: caption,
        closeButton: closeButton, downloadLink: downloadLink, fullscreenButton: fullscreenButton, media: media,
        nextButton: nextButton, playButton: playButton, position: position, previousButton: previousButton,
        stage: stage, strip: strip, tools: tools, viewer: viewer, zoomButton: zoomButton });
  }

  // The stage: the strip, the room the picture gets and the copy it shows.
  function addStage(view) {
    var gallery = view.gallery, items = view.items, state = view.state, bar = view.parts.bar,
        caption = view.parts.caption, media = view.parts.media, stage = view.parts.stage, strip = view.parts.strip,
        viewer = view.parts.viewer, zoomButton = view.parts.zoomButton;

    function fillStrip() {
      if (strip.firstChild || !(cssNumber(viewer, "--strip-height", 0) > 0)) return;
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
          view.showItem(item.index);
        });
        strip.appendChild(link);
      });
    }

    function markStrip() {
      if (!strip.firstChild) return;
      Array.prototype.forEach.call(strip.children, function (link, index) {
        link.classList.toggle("current", index === state.openIndex);
        if (index === state.openIndex) link.setAttribute("aria-current", "true"); else link.removeAttribute("aria-current");
      });
      var current = strip.children[state.openIndex];
      if (current) strip.scrollLeft = current.offsetLeft - (strip.clientWidth - current.offsetWidth) / 2;
    }

    // The picture's shape: from the data or any of its pictures that has
    // loaded; a movie's still has the movie's shape. Else the medium box's.
    function aspectOf(item) {
      if (item.aspect) return item.aspect;
      if (state.video && state.video.videoWidth) return state.video.videoWidth / state.video.videoHeight;
      return gallery.mediumBox.width / gallery.mediumBox.height;
    }

    // The room the viewer gives a picture: the whole window less a margin,
    // and the picture's size there when the bar, the arrows, the caption and
    // the strip keep their own room (`framed`) or lie over it (`full`).
    function stageRoom(item) {
      var width = viewer.clientWidth, height = viewer.clientHeight;
      var margin = cssNumber(viewer, "--stage-margin", 8);
      var aspect = aspectOf(item);
      var full = model.fitInto(width - 2 * margin, height - 2 * margin, aspect);
      var narrow = width <= 640;
      var barHeight = bar.offsetHeight;
      var navWidth = narrow ? 0 : 2 * (cssNumber(viewer, "--nav-size", 48) + 16);
      var navHeight = narrow ? cssNumber(viewer, "--nav-size", 48) + 8 : 0;
      // The template's strip height, whether or not it shows while controls lie over the picture.
      var stripHeight = cssNumber(viewer, "--strip-height", 0);
      // The caption is measured at the shown item's width; a neighbour's is
      // taken to be as high as the shown one.
      var captionHeight = 0;
      if (item.description && !state.zoom.active) {
        if (item.index === state.openIndex) {
          caption.style.width = Math.max(Math.min(width - 2 * margin, 260), full.width) + "px";
        }
        captionHeight = (caption.offsetHeight || 24) + cssNumber(stage, "--caption-gap", 12);
      }
      var framed = model.fitInto(width - navWidth - 2 * margin, height - barHeight - stripHeight - navHeight -
                                 captionHeight - 2 * margin, aspect);
      return { full: full, framed: framed, margin: margin, top: barHeight, bottom: stripHeight + navHeight,
               side: navWidth / 2, width: width, height: height };
    }

    // Fits the picture into the window as large as its shape allows. The
    // controls keep their own room while that costs the picture little;
    // otherwise they lie over it, with the caption in a band on its lower edge.
    function layoutStage() {
      if (state.openIndex < 0) return;
      var item = items[state.openIndex];
      caption.hidden = !item.description || state.zoom.active;
      var room = stageRoom(item);
      var fit = model.stageFit(room.framed, room.full);
      var overlay = fit.controlsOver;
      viewer.classList.toggle("controls-over", overlay);
      stage.classList.toggle("caption-over", overlay && !caption.hidden);
      var fitted = state.fitted = fit.fitted;
      var pad = function (extra) { return overlay ? "" : room.margin + extra + "px"; };
      stage.style.paddingTop = pad(room.top);
      stage.style.paddingBottom = pad(room.bottom);
      stage.style.paddingLeft = stage.style.paddingRight = pad(room.side);
      media.style.width = fitted.width + "px";
      media.style.height = fitted.height + "px";
      if (overlay) {
        caption.style.width = fitted.width + "px";
        caption.style.left = (room.width - fitted.width) / 2 + "px";
        caption.style.bottom = (room.height - fitted.height) / 2 + "px";
      } else {
        caption.style.left = caption.style.bottom = "";
      }
      if (state.picture && !state.zoom.active) choosePicture(item);
      if (state.video) choosePoster(item);
      if (state.zoom.active) view.applyZoom();
      // A picture already shown larger than one large-copy pixel per device
      // pixel has no Full size to offer.
      if (!item.isMovie && item.sizes.large && gallery.haveLarge && !state.zoom.active) {
        zoomButton.hidden = view.fullSizeScale() <= 1.01;
      }
    }

    // A movie's poster is its still at the size it is shown, as sharp as a
    // picture's; the tile's copy stands in until the layout is known.
    function choosePoster(item) {
      var fitted = state.fitted;
      if (!(fitted.width > 0)) return;
      var url = model.pictureFor(item, gallery, fitted.width, fitted.height, ratio(), aspectOf(item)).src;
      if (state.video.getAttribute("poster") !== url) state.video.poster = url;
    }

    function choosePicture(item) {
      var img = state.picture;
      var fitted = state.fitted;
      var choice;
      if (state.zoom.active && gallery.haveLarge) {
        var copies = model.copiesOf(item, gallery, aspectOf(item));
        var largest = copies[copies.length - 1];
        choice = { srcset: largest.url + " " + largest.width + "w", sizes: Math.round(fitted.width * state.zoom.scale) + "px" };
      } else {
        choice = model.pictureFor(item, gallery, fitted.width, fitted.height, ratio(), aspectOf(item));
      }
      if (img.getAttribute("sizes") !== choice.sizes) img.sizes = choice.sizes;
      if (img.getAttribute("srcset") !== choice.srcset) img.srcset = choice.srcset;
    }

    Object.assign(view, { aspectOf: aspectOf, choosePicture: choosePicture, fillStrip: fillStrip,
        layoutStage: layoutStage, markStrip: markStrip, stageRoom: stageRoom });
  }

  // Showing an item: picture or movie, its tools and its caption.
  function addShowing(view) {
    var gallery = view.gallery, items = view.items, state = view.state, learnAspect = view.learnAspect,
        announcer = view.parts.announcer, caption = view.parts.caption, downloadLink = view.parts.downloadLink,
        media = view.parts.media, nextButton = view.parts.nextButton, position = view.parts.position,
        previousButton = view.parts.previousButton, viewer = view.parts.viewer, zoomButton = view.parts.zoomButton;

    // Shows the picture at once from the copy the grid or the neighbour's
    // preload has fetched, stretched, and puts the sharp one in its place
    // when it has loaded; a loading sign appears when that takes a while.
    function showPicture(item) {
      var placeholder = el("img", "placeholder");
      placeholder.alt = "";
      placeholder.src = item.tileUrl || "p/" + item.image;
      placeholder.addEventListener("load", function () { learnAspect(item, placeholder); });
      media.appendChild(placeholder);
      var img = el("img", "picture pending");
      state.picture = img;
      img.alt = item.label;
      img.decoding = "async";
      img.draggable = false;
      clearTimeout(state.loadingTimer);
      state.loadingTimer = setTimeout(function () {
        if (state.picture === img && !img.complete) media.classList.add("waiting");
      }, 300);
      var shown = function () {
        if (state.picture !== img) return;  // the visitor has moved on
        clearTimeout(state.loadingTimer);
        media.classList.remove("waiting");
        img.classList.remove("pending");
        if (placeholder.parentNode) placeholder.parentNode.removeChild(placeholder);
        view.pictureShown();
      };
      img.addEventListener("load", function () {
        learnAspect(item, img);
        // The load of an earlier choice may end after a resize chose another.
        if (img.currentSrc && img.complete) shown();
      });
      img.addEventListener("error", function () {
        if (state.picture !== img) return;
        clearTimeout(state.loadingTimer);
        media.classList.remove("waiting");
        media.dataset.missing = text("missing");
        media.classList.add("missing");
        view.pictureShown();
      });
      media.appendChild(img);
      view.layoutStage();
      if (!img.getAttribute("srcset")) view.choosePicture(item);
    }

    // Late events of a movie the visitor has already left are ignored.
    function showMovie(item) {
      var sources = movieSources(item);
      var player = el("video", "picture");
      state.video = player;
      player.controls = true;
      player.preload = "metadata";
      player.setAttribute("playsinline", "");
      player.poster = item.tileUrl || "w/" + item.image;
      player.setAttribute("aria-label", text("movieTile", item.label));
      var next = 0;
      var current = function (handler) {
        return function () { if (state.video === player) handler(); };
      };
      var tryNext = current(function () {
        if (next >= sources.length) { movieFailed(item); return; }
        player.src = "w/" + sources[next++];
        player.load();
      });
      player.addEventListener("error", tryNext);
      player.addEventListener("loadedmetadata", current(function () {
        if (!player.videoWidth) { tryNext(); return; }
        view.layoutStage();
        view.pictureShown();
      }));
      player.addEventListener("play", current(view.suspendSlideshow));
      player.addEventListener("pause", current(view.resumeSlideshow));
      player.addEventListener("ended", current(view.resumeSlideshow));
      media.appendChild(player);
      view.layoutStage();
      tryNext();
    }

    function stopMovie() {
      if (!state.video) return;
      var player = state.video;
      state.video = null;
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
      notice.appendChild(document.createTextNode(text("cannotPlay")));
      if (item.movie) {
        var link = el("a", "", text("downloadTheMovie"));
        setDownload(link, item, "w/" + item.movie);
        notice.appendChild(link);
        notice.appendChild(document.createTextNode(text("toWatch")));
      }
      media.appendChild(notice);
      view.pictureShown();
    }

    // A link that saves `file` under the item's own name: the server answers
    // "?download=NAME" as an attachment (a sandboxed page's "download"
    // attribute is ignored), and "download" serves pages opened from disk.
    function setDownload(link, item, file) {
      var name = model.downloadName(item, file);
      link.href = file + "?download=" + model.downloadParameter(name);
      link.setAttribute("download", name);
    }

    function updateTools(item) {
      zoomButton.hidden = item.isMovie || !gallery.haveLarge;
      var file = item.isMovie ? item.movie : (gallery.haveLarge ? "f/" : "w/") + item.image;
      downloadLink.hidden = !file;
      if (item.isMovie && item.movie) {
        setDownload(downloadLink, item, "w/" + item.movie);
        downloadLink.setAttribute("aria-label", text("downloadMovie", model.extensionOf(item.movie).toUpperCase()));
      } else if (!item.isMovie) {
        setDownload(downloadLink, item, file);
        downloadLink.setAttribute("aria-label", text("downloadPicture"));
      }
      view.setZoomLabel();
    }

    function fillViewer() {
      var item = items[state.openIndex];
      view.endZoom(false);
      stopMovie();
      clearTimeout(state.slideshow.timer);
      media.textContent = "";
      media.className = "media";
      state.picture = null;
      caption.textContent = item.description;
      viewer.setAttribute("aria-label", item.label);
      position.textContent = text("position", state.openIndex + 1, items.length);
      announcer.textContent = text(item.isMovie ? "announceMovie" : "announce", state.openIndex + 1, items.length);
      setAvailable(previousButton, state.openIndex > 0);
      setAvailable(nextButton, state.openIndex < items.length - 1);
      updateTools(item);
      view.fillStrip();
      view.markStrip();
      if (item.isMovie) showMovie(item); else showPicture(item);
    }

    // The item on screen is shown (or has failed): the neighbours are fetched

    Object.assign(view, { fillViewer: fillViewer, stopMovie: stopMovie });
  }

  // Moving in the viewer: neighbours fetched ahead, steps, opening and leaving.
  function addNavigation(view) {
    var gallery = view.gallery, items = view.items, state = view.state, learnAspect = view.learnAspect,
        root = view.root, announcer = view.parts.announcer, grid = view.parts.grid, media = view.parts.media,
        viewer = view.parts.viewer;

    // at the size they will be shown, and the slideshow's time starts now.
    function pictureShown() {
      preloadNeighbours();
      view.restartSlideshowTimer();
    }

    var preloaded = {};

    function preloadNeighbours() {
      var keep = {};
      [state.openIndex + 1, state.openIndex - 1].forEach(function (index) {
        var item = items[index];
        if (!item) return;
        var room = view.stageRoom(item);
        var fitted = model.stageFit(room.framed, room.full).fitted;
        var choice = model.pictureFor(item, gallery, fitted.width, fitted.height, ratio(), view.aspectOf(item));
        var url = choice.src;
        var img = preloaded[index] && preloaded[index].url === url ? preloaded[index].img : new Image();
        if (!img.src) {
          img.addEventListener("load", function () { learnAspect(item, img); });
          if (!item.isMovie) {
            img.sizes = choice.sizes;
            img.srcset = choice.srcset;
          }
          img.src = url;
          if (!item.tileUrl) item.tileUrl = "p/" + item.image;
        }
        keep[index] = { url: url, img: img };
      });
      preloaded = keep;
    }

    // Whether the item's picture has been fetched ahead (or needs no waiting).
    function whenReady(index, then) {
      var entry = preloaded[index];
      if (!entry || entry.img.complete) { then(); return; }
      var done = function () {
        entry.img.removeEventListener("load", done);
        entry.img.removeEventListener("error", done);
        then();
      };
      entry.img.addEventListener("load", done);
      entry.img.addEventListener("error", done);
    }

    function showItem(index) {
      if (index < 0 || index >= items.length) return;
      state.openIndex = index;
      state.returnIndex = index;
      history.replaceState(null, "", "#" + (index + 1));
      view.fillViewer();
    }

    function step(delta) {
      var target = state.openIndex + delta;
      if (state.openIndex >= 0 && target >= 0 && target < items.length) showItem(target);
    }

    function openViewer(index) {
      if (index < 0 || index >= items.length) return;
      var wasOpen = state.openIndex >= 0;
      if (wasOpen && index === state.openIndex) return;
      state.openIndex = index;
      state.returnIndex = index;
      view.showPage(Math.floor(index / state.perPage), false);
      if (!wasOpen) {
        viewer.hidden = false;
        root.inert = true;
        document.body.classList.add("viewing");
      }
      view.fillViewer();
      if (!wasOpen) viewer.focus({ preventScroll: true });
    }

    function hideViewer() {
      if (state.openIndex < 0) return;
      view.stopSlideshow();
      view.endZoom(false);
      view.stopMovie();
      clearTimeout(state.loadingTimer);
      media.textContent = "";
      announcer.textContent = "";
      state.picture = null;
      viewer.hidden = true;
      root.inert = false;
      document.body.classList.remove("viewing");
      state.openIndex = -1;
      var page = Math.floor(state.returnIndex / state.perPage);
      history.replaceState(null, "", "#page-" + (page + 1));
      view.showPage(page, false);
      var link = grid.querySelector(".tile-link[data-index='" + state.returnIndex + "']");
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
      if (state.openIndex < 0) return;
      if (state.openedByVisitor) {
        state.openedByVisitor = false;
        history.back();
      } else {
        hideViewer();
      }
    }

    Object.assign(view, { hideViewer: hideViewer, leaveViewer: leaveViewer, openViewer: openViewer,
        pictureShown: pictureShown, showItem: showItem, step: step, whenReady: whenReady });
  }

  // Full size: one picture pixel to one device pixel.
  function addZoom(view) {
    var gallery = view.gallery, items = view.items, state = view.state, media = view.parts.media,
        stage = view.parts.stage, zoomButton = view.parts.zoomButton;

    // The picture is laid out at zoom times its fitted size and moved so that
    // it never leaves a gap it could fill: every part of it can be brought into
    // view by dragging, the wheel, pinching or the arrow keys.

    function fullSizeScale() {
      var item = items[state.openIndex];
      var copies = model.copiesOf(item, gallery, view.aspectOf(item));
      return model.fullSizeScale(copies[copies.length - 1].width, state.fitted.width, ratio());
    }

    function maxScale() { return Math.max(4, 2 * fullSizeScale()); }

    // Data from older builds has no sizes: the large picture's own size is
    // learned when Full size first asks for it, and Full size follows it.
    function learnLargeSize(item) {
      if (item.sizes.large || !gallery.haveLarge) return;
      var probe = new Image();
      probe.addEventListener("load", function () {
        item.sizes.large = { width: probe.naturalWidth, height: probe.naturalHeight };
        var zoom = state.zoom;
        if (zoom.active && items[state.openIndex] === item && zoom.scale === zoom.fullSize) {
          zoom.fullSize = fullSizeScale();
          zoomTo(zoom.fullSize, stage.clientWidth / 2, stage.clientHeight / 2);
        }
      });
      probe.src = "f/" + item.image;
    }

    function startZoom(scale, atX, atY) {
      if (!state.picture || !gallery.haveLarge || state.openIndex < 0) return;
      var zoom = state.zoom;
      zoom.active = true;
      stage.classList.add("zoomed");
      view.suspendSlideshow();
      view.layoutStage();
      var width = stage.clientWidth, height = stage.clientHeight;
      var frame = media.getBoundingClientRect(), stageBox = stage.getBoundingClientRect();
      zoom.scale = 1;
      zoom.x = frame.left - stageBox.left;
      zoom.y = frame.top - stageBox.top;
      zoomTo(scale, atX === undefined ? width / 2 : atX, atY === undefined ? height / 2 : atY);
      setZoomLabel();
    }

    function endZoom(relayout) {
      if (!state.zoom.active) return;
      state.zoom.active = false;
      stage.classList.remove("zoomed");
      if (state.picture) {
        var style = state.picture.style;
        style.width = style.height = style.left = style.top = "";
      }
      setZoomLabel();
      if (relayout) {
        view.layoutStage();
        view.resumeSlideshow();
      }
    }

    function setZoomLabel() {
      var label = state.zoom.active ? text("fitScreen") : text("fullSize");
      setIcon(zoomButton, state.zoom.active ? "zoomOut" : "zoomIn", label);
      zoomButton.setAttribute("aria-label", label);
      zoomButton.title = label + (state.zoom.active ? " (Esc)" : "");
      zoomButton.setAttribute("aria-pressed", state.zoom.active ? "true" : "false");
    }

    // Zooms by `scale` (relative to the fitted size) around a point of the stage.
    function zoomTo(scale, atX, atY) {
      var zoom = state.zoom;
      scale = Math.min(Math.max(scale, 1), maxScale());
      var change = scale / zoom.scale;
      zoom.x = atX - (atX - zoom.x) * change;
      zoom.y = atY - (atY - zoom.y) * change;
      zoom.scale = scale;
      applyZoom();
    }

    function panBy(dx, dy) {
      state.zoom.x += dx;
      state.zoom.y += dy;
      applyZoom();
    }

    function applyZoom() {
      var img = state.picture, zoom = state.zoom;
      if (!img) return;
      var width = stage.clientWidth, height = stage.clientHeight;
      var shownWidth = state.fitted.width * zoom.scale, shownHeight = state.fitted.height * zoom.scale;
      zoom.x = shownWidth <= width ? (width - shownWidth) / 2 : Math.min(0, Math.max(width - shownWidth, zoom.x));
      zoom.y = shownHeight <= height ? (height - shownHeight) / 2 : Math.min(0, Math.max(height - shownHeight, zoom.y));
      img.style.width = shownWidth + "px";
      img.style.height = shownHeight + "px";
      img.style.left = zoom.x + "px";
      img.style.top = zoom.y + "px";
      view.choosePicture(items[state.openIndex]);
    }

    // Zooms to Full size, or twice the fitted size for a picture shown
    // larger than that already; or back to fit.
    function toggleZoom(atX, atY) {
      if (state.zoom.active) {
        endZoom(true);
        return;
      }
      var full = fullSizeScale();
      startZoom(full > 1.01 ? full : 2, atX, atY);
      state.zoom.fullSize = state.zoom.scale;
      learnLargeSize(items[state.openIndex]);
    }

    Object.assign(view, { applyZoom: applyZoom, endZoom: endZoom, fullSizeScale: fullSizeScale, panBy: panBy,
        setZoomLabel: setZoomLabel, startZoom: startZoom, toggleZoom: toggleZoom, zoomTo: zoomTo });
  }

  // Slideshow and full screen.
  function addSlideshow(view) {
    var items = view.items, state = view.state, fullscreenButton = view.parts.fullscreenButton,
        playButton = view.parts.playButton;

    var slideSeconds = 5;

    function setPlayLabel() {
      var on = state.slideshow.on;
      playButton.setAttribute("aria-pressed", on ? "true" : "false");
      playButton.setAttribute("aria-label", on ? text("pauseSlideshow") : text("playSlideshow"));
      playButton.title = playButton.getAttribute("aria-label");
      setIcon(playButton, on ? "pause" : "play", text("slideshow"));
    }

    // The next step comes 5 s after the picture on screen was shown, and
    // only once the next picture has arrived, so no frame is ever empty.
    function restartSlideshowTimer() {
      var show = state.slideshow;
      clearTimeout(show.timer);
      show.timer = 0;
      if (!show.on || show.held || state.openIndex < 0) return;
      var from = state.openIndex;
      show.timer = setTimeout(function () {
        if (state.openIndex !== from) return;
        if (from >= items.length - 1) { stopSlideshow(); return; }
        view.whenReady(from + 1, function () {
          if (show.on && !show.held && state.openIndex === from) view.step(1);
        });
      }, slideSeconds * 1000);
    }

    function startSlideshow() {
      state.slideshow.on = true;
      state.slideshow.held = Boolean(state.video && !state.video.paused) || state.zoom.active;
      setPlayLabel();
      restartSlideshowTimer();
    }

    function stopSlideshow() {
      state.slideshow.on = false;
      clearTimeout(state.slideshow.timer);
      setPlayLabel();
    }

    function suspendSlideshow() {
      state.slideshow.held = true;
      clearTimeout(state.slideshow.timer);
    }

    function resumeSlideshow() {
      var video = state.video;
      state.slideshow.held = Boolean(video && !video.paused && !video.ended) || state.zoom.active;
      restartSlideshowTimer();
    }

    function toggleSlideshow() {
      if (state.slideshow.on) stopSlideshow(); else startSlideshow();
    }
    setPlayLabel();

    function setFullscreenLabel() {
      var on = Boolean(document.fullscreenElement);
      fullscreenButton.setAttribute("aria-label", on ? text("leaveFullScreen") : text("fullScreen"));
      fullscreenButton.title = fullscreenButton.getAttribute("aria-label");
      setIcon(fullscreenButton, on ? "fullscreenExit" : "fullscreen");
    }
    setFullscreenLabel();

    function toggleFullscreen() {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        var request = document.documentElement.requestFullscreen();
        if (request && request.catch) request.catch(function () {});
      }
    }

    Object.assign(view, { restartSlideshowTimer: restartSlideshowTimer, resumeSlideshow: resumeSlideshow,
        setFullscreenLabel: setFullscreenLabel, stopSlideshow: stopSlideshow, suspendSlideshow: suspendSlideshow,
        toggleFullscreen: toggleFullscreen, toggleSlideshow: toggleSlideshow });
  }

  function create(root, data) {
    if (!data || !Array.isArray(data.objects)) {
      root.appendChild(el("p", "notice", text("noData")));
      return null;
    }
    var view = startView(root, data);
    addGrid(view);
    addPages(view);
    addViewerParts(view);
    addStage(view);
    addShowing(view);
    addNavigation(view);
    addZoom(view);
    addSlideshow(view);
    return view;
  }

  // What every part shares, and what input.js works with: the gallery, its
  // items, the state, the page's parts (view.parts) and the operations each
  // part adds.
  function startView(root, data) {
    var gallery = model.galleryOf(data);
    var items = model.itemsOf(data);
    var rootStyle = document.documentElement.style;
    if (!document.documentElement.lang) document.documentElement.lang = "en";
    document.title = gallery.name || text("gallery");
    rootStyle.setProperty("--thumb-ratio", gallery.smallBox.width + " / " + gallery.smallBox.height);
    rootStyle.setProperty("--medium-ratio", gallery.mediumBox.width + " / " + gallery.mediumBox.height);

    var state = {
      currentPage: -1,
      perPage: gallery.rows * gallery.cols,
      openIndex: -1,     // the item shown, -1 while closed
      returnIndex: -1,   // the item whose tile gets the focus back
      openedByVisitor: false,
      picture: null,     // the <img> of the picture shown
      video: null,       // the <video> of the movie shown
      fitted: { width: 0, height: 0 },
      zoom: { active: false, scale: 1, x: 0, y: 0 },
      slideshow: { on: false, timer: 0, held: false },
      loadingTimer: 0    // shows the loading sign when a picture takes a while
    };

    var view = { gallery: gallery, items: items, state: state, root: root, rootStyle: rootStyle,
                 parts: { root: root }, available: available, haveLarge: gallery.haveLarge };
    // Learns a picture's shape from a loaded picture when the data had no sizes.
    view.learnAspect = function (item, img) {
      if (item.aspect || !img.naturalWidth || !img.naturalHeight) return;
      item.aspect = img.naturalWidth / img.naturalHeight;
      if (item.index === state.openIndex) view.layoutStage();
    };
    return view;
  }

  return { create: create };
})(GalleryModel);
