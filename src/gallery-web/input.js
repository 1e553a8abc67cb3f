// The gallery's input handling: keys, pointers, touch, the address and the
// window's size, turned into GalleryView's operations; and the start of the
// page. Keeps state only for the gesture under way.
var GalleryInput = (function (model) {
  "use strict";

  // Pointers on the picture.
  function attachPointers(view) {
    var state = view.state, parts = view.parts, stage = parts.stage, media = parts.media;

    function stagePoint(event) {
      var frame = stage.getBoundingClientRect();
      return { x: event.clientX - frame.left, y: event.clientY - frame.top };
    }

    // Drag to move, two fingers to pinch, a click (or a double tap) to zoom in
    // or out. A single tap does nothing, so a phone never starts loading a
    // large picture by accident.
    var pointers = {};
    var gesture = null;
    var lastTap = 0;
    // The stage captures the pointer, so the pointerup and the click of a
    // gesture that began on the picture land on the stage: the click after
    // such a gesture is the picture's, never the empty room's.
    var pictureClick = false;

    function pointerList() { return Object.keys(pointers).map(function (id) { return pointers[id]; }); }

    stage.addEventListener("pointerdown", function (event) {
      if (!state.picture || event.button > 0 || !media.contains(event.target)) return;
      pointers[event.pointerId] = { x: event.clientX, y: event.clientY };
      if (stage.setPointerCapture) stage.setPointerCapture(event.pointerId);
      var list = pointerList();
      gesture = { moved: false, startX: event.clientX, startY: event.clientY, pinch: list.length === 2,
                  onPicture: event.target === state.picture };
      if (gesture.pinch) {
        gesture.distance = Math.hypot(list[0].x - list[1].x, list[0].y - list[1].y);
        gesture.startScale = state.zoom.active ? state.zoom.scale : 1;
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
        if (!state.zoom.active && scale > 1.05) view.startZoom(1, middle.x, middle.y);
        if (state.zoom.active) view.zoomTo(scale, middle.x, middle.y);
      } else if (state.zoom.active && list.length === 1) {
        view.panBy(dx, dy);
      }
    });

    function pointerEnd(event) {
      if (!pointers[event.pointerId]) return;
      delete pointers[event.pointerId];
      if (!gesture || pointerList().length) return;
      var finished = gesture;
      gesture = null;
      if (finished.pinch) {
        if (state.zoom.active && state.zoom.scale <= 1.02) view.endZoom(true);
        return;
      }
      if (finished.moved || event.type === "pointercancel" || event.target.closest("video")) return;
      var point = stagePoint(event);
      if (event.pointerType === "mouse") {
        if (finished.onPicture) view.toggleZoom(point.x, point.y);
        return;
      }
      var now = Date.now();
      if (now - lastTap < 350) {
        lastTap = 0;
        view.toggleZoom(point.x, point.y);
      } else {
        lastTap = now;
      }
    }
    stage.addEventListener("pointerup", pointerEnd);
    stage.addEventListener("pointercancel", pointerEnd);

    stage.addEventListener("wheel", function (event) {
      if (!state.picture || !view.haveLarge) return;
      event.preventDefault();
      var point = stagePoint(event);
      var factor = Math.exp(-event.deltaY * (event.deltaMode === 1 ? 0.05 : 0.002));
      if (!state.zoom.active) {
        if (factor > 1) view.startZoom(factor, point.x, point.y);
        return;
      }
      view.zoomTo(state.zoom.scale * factor, point.x, point.y);
      if (state.zoom.scale <= 1) view.endZoom(true);
    }, { passive: false });

    parts.body.addEventListener("pointerdown", function (event) {
      pictureClick = media.contains(event.target);
    }, true);
    parts.body.addEventListener("click", function (event) {
      // The empty room around the picture; while zoomed it belongs to the picture.
      var fromPicture = pictureClick;
      pictureClick = false;
      if (fromPicture || state.zoom.active) return;
      if (event.target === parts.body || event.target === stage) view.leaveViewer();
    });
  }

  // The viewer's buttons.
  function attachButtons(view) {
    var parts = view.parts;

    parts.zoomButton.addEventListener("click", function () { view.toggleZoom(); });
    parts.playButton.addEventListener("click", view.toggleSlideshow);
    parts.fullscreenButton.addEventListener("click", view.toggleFullscreen);
    document.addEventListener("fullscreenchange", view.setFullscreenLabel);
    parts.previousButton.addEventListener("click", function () {
      if (view.available(parts.previousButton)) view.step(-1);
    });
    parts.nextButton.addEventListener("click", function () {
      if (view.available(parts.nextButton)) view.step(1);
    });
    parts.closeButton.addEventListener("click", view.leaveViewer);
  }

  // Keys.
  function attachKeys(view) {
    var state = view.state, parts = view.parts, stage = parts.stage, viewer = parts.viewer;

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

    function zoomedKey(key) {
      var pan = 60, middleX = stage.clientWidth / 2, middleY = stage.clientHeight / 2;
      if (key === "ArrowLeft") view.panBy(pan, 0);
      else if (key === "ArrowRight") view.panBy(-pan, 0);
      else if (key === "ArrowUp") view.panBy(0, pan);
      else if (key === "ArrowDown") view.panBy(0, -pan);
      else if (key === "+" || key === "=") view.zoomTo(state.zoom.scale * 1.25, middleX, middleY);
      else if (key === "-") {
        view.zoomTo(state.zoom.scale / 1.25, middleX, middleY);
        if (state.zoom.scale <= 1) view.endZoom(true);
      } else if (key === "0") view.endZoom(true);
      else return false;
      return true;
    }

    function viewerKey(event) {
      var key = event.key;
      if (key === "Tab") { keepFocusInViewer(event); return true; }
      if (key === "Escape") {
        if (state.zoom.active) view.endZoom(true); else view.leaveViewer();
        return true;
      }
      if (state.zoom.active) return zoomedKey(key);
      if (event.target && event.target.closest && event.target.closest("video")) return false;
      if (key === "ArrowLeft") view.step(-1);
      else if (key === "ArrowRight") view.step(1);
      else if ((key === "+" || key === "=") && !parts.zoomButton.hidden) view.startZoom(view.fullSizeScale());
      else return false;
      return true;
    }

    document.addEventListener("keydown", function (event) {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      var handled;
      if (state.openIndex >= 0) {
        handled = viewerKey(event);
      } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
        view.goToPage(state.currentPage + (event.key === "ArrowLeft" ? -1 : 1));
        handled = true;
      }
      if (handled && event.key !== "Tab") event.preventDefault();
    });
  }

  // Swipes: a swipe to the left or right moves on by one, in the viewer and
  // between pages alike; the page's own horizontal overscroll (the browser's
  // swipe back) is switched off in the style sheet so that it cannot act as well.
  function attachSwipes(view) {
    var state = view.state;
    var touchStart = null;
    document.addEventListener("touchstart", function (event) {
      touchStart = event.touches.length === 1 ? { x: event.touches[0].clientX, y: event.touches[0].clientY } : null;
    }, { passive: true });
    document.addEventListener("touchmove", function (event) {
      if (event.touches.length > 1) touchStart = null;
    }, { passive: true });
    document.addEventListener("touchend", function (event) {
      if (!touchStart || state.zoom.active || event.touches.length) return;
      var dx = event.changedTouches[0].clientX - touchStart.x, dy = event.changedTouches[0].clientY - touchStart.y;
      touchStart = null;
      if (Math.abs(dx) < 50 || Math.abs(dx) < 1.5 * Math.abs(dy)) return;
      var delta = dx < 0 ? 1 : -1;
      if (state.openIndex >= 0) view.step(delta); else view.goToPage(state.currentPage + delta);
    }, { passive: true });
  }

  // The address, history and the window's size; the first route.
  function attachAddressAndResizes(view) {
    var state = view.state;

    function route(fromVisitor) {
      var target = model.routeOf(location.hash, view.items.length);
      if (target.item !== undefined) {
        if (state.openIndex < 0) state.openedByVisitor = fromVisitor;
        view.openViewer(target.item);
        return;
      }
      if (state.openIndex >= 0) {
        state.openedByVisitor = false;
        view.hideViewer();
        return;
      }
      view.showPage(target.page, fromVisitor);
    }

    window.addEventListener("popstate", function () { route(true); });
    window.addEventListener("hashchange", function () { route(true); });

    var resizeTimer = 0;
    window.addEventListener("resize", function () {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(function () {
        if (state.openIndex < 0) view.relayoutPage();
        view.layoutStage();
      }, 80);
    });

    state.perPage = view.itemsPerPage();
    route(false);
  }

  function attach(view) {
    attachPointers(view);
    attachButtons(view);
    attachKeys(view);
    attachSwipes(view);
    attachAddressAndResizes(view);
  }

  // The page starts once the document and the gallery data are there. Its
  // parts are made, and then, in a task of their own (the phone stays
  // responsive between the two), laid out and filled.
  function start() {
    var root = document.getElementById("gallery");
    if (!root) return;
    var view = GalleryView.create(root, window.galleryData);
    if (view) setTimeout(attach, 0, view);
  }

  return { attach: attach, start: start };
})(GalleryModel);

GalleryInput.start();
