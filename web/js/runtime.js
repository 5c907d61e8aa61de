/*
 * The browser side of the form layer.
 *
 * The server decides everything; this script builds the forms it shows from their page
 * templates (web/forms/<Form>.html, elements named by id after the controls), sends the user's
 * events together with the values changed since the last request, applies the answer
 * ({updates, commands}) and runs the browser timers. Texts go into the page as text; only an
 * HTMLFrame's content and map popups are HTML, built on purpose by the server.
 */
(function (window, document, $) {
  'use strict';

  const settings = JSON.parse(document.getElementById('qv-settings').textContent);
  const messages = settings.messages;
  const forms = {};        // form name -> {name, el, box, modal, controls, alive}
  let changed = {};        // form name -> {control name -> value} since the last request
  const queue = [];        // events waiting for the one request in flight
  let busy = false;
  const pageId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let seq = 0;
  // The last answer the page has applied: each event carries it as it was when the event was made,
  // so the server tells what the user did before a modal form came from what came after.
  let seen = 0;
  let answering = 0;       // the request whose answer is being applied
  const templates = {};    // form name -> Promise of its HTML
  let dialogChain = Promise.resolve();
  let root = null;

  // ---------------------------------------------------------------- requests

  function send(form, control, event, params, options) {
    return new Promise(function (resolve) {
      queue.push({ payload: { form: form, control: control, event: event, params: params || {}, seen: seen },
                   options: options || {}, resolve: resolve });
      pump();
    });
  }

  async function pump() {
    if (busy || !queue.length) return;
    busy = true;
    const item = queue.shift();
    const payload = Object.assign({}, item.payload, { values: takeChanged(), page: pageId, seq: ++seq,
                                                      viewport: window.innerHeight, instance: settings.instance });
    const mask = item.options.background ? null : requestMask(item.payload);
    answering = payload.seq;
    try {
      const answer = await post(payload);
      if (answer) await applyAnswer(answer);
      if (answer) seen = Math.max(seen, payload.seq);
    } catch (e) {
      console.error(e);
    } finally {
      hideMask(mask);
      busy = false;
      item.resolve();
      pump();
    }
  }

  function takeChanged() {
    const values = changed;
    changed = {};
    return values;
  }

  function markChanged(ctrl, value) {
    ctrl.props[valueProp(ctrl)] = value;
    (changed[ctrl.form.name] = changed[ctrl.form.name] || {})[ctrl.name] = value;
  }

  function valueProp(ctrl) {
    return (kinds[ctrl.kind] && kinds[ctrl.kind].valueProp) || 'text';
  }

  // Posts one event; a lost connection is retried with the same sequence number, so the
  // server answers it without running the event twice. An answer carrying retryAfter (ms) was
  // not handled: the same request goes again after that pause.
  async function post(payload) {
    const body = JSON.stringify(payload);
    for (let attempt = 0; ; attempt++) {
      let response = null;
      try {
        response = await fetch('ui/event', { method: 'POST', credentials: 'same-origin',
                                             headers: { 'Content-Type': 'application/json' }, body: body });
      } catch (e) {
        response = null;
      }
      if (response && response.status === 401) {
        // The server may say why the session ended (a restart, too many sessions); the end page tells it.
        const ended = await response.json().catch(() => null);
        const reason = ended && typeof ended.reason === 'string' ? ended.reason : '';
        showMask($('body'), (messages.endReasons && messages.endReasons[reason]) || messages.invalidSession);
        window.location.href = 'ui/invalid-session' + (reason ? '?reason=' + encodeURIComponent(reason) : '');
        return null;
      }
      if (response && response.ok) {
        reconnecting(false);
        const answer = await response.json();
        if (!answer || !answer.retryAfter) return answer;
        // Not handled yet: the server wants the same request again later (the mask stays).
        await applyAnswer(answer);
        await delay(answer.retryAfter);
        attempt = -1;
        continue;
      }
      if (attempt >= 4) {
        reconnecting(false);
        queueDialog(function () { return Swal.fire({ icon: 'error', text: messages.communicationError }); });
        return null;
      }
      reconnecting(true);
      await delay(1000 * (attempt + 1));
    }
  }

  function delay(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function reconnecting(on) {
    let box = $('#qv-reconnect');
    if (!on) { box.remove(); return; }
    if (box.length) return;
    box = $('<div id="qv-reconnect" class="qv-reconnect"><strong></strong><span></span></div>');
    box.children('strong').text(messages.connectionError);
    box.children('span').text(' ' + messages.reconnecting);
    $('body').append(box);
  }

  async function applyAnswer(answer) {
    // Updates of controls already on the page first, then the commands in their order.
    (answer.updates || []).forEach(function (u) {
      const ctrl = findControl(u.form, u.control);
      if (!ctrl) return;
      applyProps(ctrl, u.props || {});
      if (u.append) appendProps(ctrl, u.append);
    });
    for (const command of answer.commands || []) {
      try {
        await runCommand(command);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function findControl(formName, name) {
    const form = forms[formName];
    return form ? form.controls[name] : null;
  }

  // Raises a control's event when the server handles it.
  function raise(ctrl, event, params) {
    if (!ctrl.events.has(event) && !ctrl.events.has('*')) return;
    send(ctrl.form.name, ctrl.name, event, params);
  }

  // ---------------------------------------------------------------- masks

  function requestMask(payload) {
    const ctrl = findControl(payload.form, payload.control);
    const own = ctrl && ctrl.props.mask;
    const whole = ctrl && ctrl.form.controls.$form && ctrl.form.controls.$form.props.mask;
    if (own && own.text) {
      const target = findControl(payload.form, own.target);
      return showMask(target && target.el ? target.el : ctrl.form.box, own.text);
    }
    if (whole && whole.text) return showMask(ctrl.form.box, whole.text);
    // Quick answers show nothing; a slow one shows the loading text.
    const handle = { timer: setTimeout(function () { handle.el = showMask($('body'), messages.loading).el; }, 400) };
    return handle;
  }

  function showMask(target, text) {
    const el = $('<div class="qv-mask"><div class="qv-mask-box"><span class="qv-spinner"></span>' +
                 '<span class="qv-mask-text"></span></div></div>');
    el.find('.qv-mask-text').text(text || '');
    if (target.is('body')) el.addClass('qv-mask-page');
    target.append(el);
    return { el: el };
  }

  function hideMask(handle) {
    if (!handle) return;
    clearTimeout(handle.timer);
    if (handle.el) handle.el.remove();
  }

  let pageMask = null;

  // ---------------------------------------------------------------- commands

  const commands = {
    showForm: showForm,
    closeForm: function (c) { closeForm(c.form); },
    createControl: function (c) { if (forms[c.form]) addControl(forms[c.form], c.control); },
    removeControl: function (c) { removeControl(c.form, c.control); },
    dialog: function (c) { queueDialog(function () { return showDialog(c); }); },
    message: function (c) { queueDialog(function () { return Swal.fire({ text: c.text, confirmButtonText: 'OK' }); }); },
    error: function (c) { queueDialog(function () { return Swal.fire({ icon: 'error', text: c.text }); }); },
    toast: showToast,
    script: function (c) { $.globalEval(c.code); },
    openUrl: function (c) { window.open(c.url, c.target || '_blank', 'noopener'); },
    mask: function (c) {
      hideMask(pageMask);
      pageMask = c.show ? showMask($('body'), c.text) : null;
    },
    focus: function (c) {
      const ctrl = findControl(c.form, c.control);
      if (ctrl && ctrl.el) (ctrl.data.input || ctrl.el)[0].focus();
    },
    clipboard: async function (c) {
      const ok = await copyText(c.text);
      send('', '', '$clipboard', { id: c.id, ok: ok }, { background: true });
    },
    mapOpenPopup: function (c) {
      const ctrl = findControl(c.form, c.control);
      const entry = ctrl && ctrl.data.markers && ctrl.data.markers[c.id];
      if (entry) entry.marker.openPopup();
    },
    popupMenu: function (c) {
      const ctrl = findControl(c.form, c.control);
      if (ctrl) openPopupMenu(ctrl, c.x, c.y);
    },
    terminate: function () { window.location.href = 'ui/terminated'; }
  };

  function runCommand(command) {
    const run = commands[command.op];
    return run ? run(command) : undefined;
  }

  function queueDialog(show) {
    dialogChain = dialogChain.then(show).catch(function (e) { console.error(e); });
  }

  async function showDialog(c) {
    const answer = function (button) {
      return send(c.form, c.control, 'answer', { id: c.id, button: button });
    };
    const result = await Swal.fire({
      titleText: c.title,
      text: c.html ? undefined : c.text,
      // Built by the server, which escapes every value it puts in.
      html: c.html || undefined,
      icon: ['info', 'success', 'error', 'warning', 'question'].indexOf(c.type) >= 0 ? c.type : 'info',
      showCancelButton: !!c.showCancel,
      showConfirmButton: c.showConfirm !== false,
      showCloseButton: !!c.showClose,
      focusCancel: !!c.focusCancel,
      confirmButtonColor: c.confirmColor || undefined,
      confirmButtonText: escapeHtml(c.confirmText || 'OK'),
      cancelButtonText: escapeHtml(c.cancelText || 'Cancel'),
      padding: c.padding ? c.padding : undefined,
      // A dialog without buttons closes by Esc or a click outside.
      allowOutsideClick: c.showConfirm === false && !c.showCancel,
      showLoaderOnConfirm: !!c.loaderOnConfirm,
      // With the loader, the dialog stays open until the confirm handler has answered.
      preConfirm: c.loaderOnConfirm ? function () { return answer('confirm'); } : undefined
    });
    if (!(c.loaderOnConfirm && result.isConfirmed)) answer(result.isConfirmed ? 'confirm' : 'cancel');
  }

  function showToast(c) {
    const toast = new Toasty();
    toast.transition(c.transition || 'slideLeftRightFade');
    const show = ['info', 'success', 'warning', 'error'].indexOf(c.type) >= 0 ? c.type : 'info';
    toast[show](c.text);
  }

  async function copyText(text) {
    try {
      if (navigator.clipboard && window.isSecureContext) {
        await navigator.clipboard.writeText(text);
        return true;
      }
    } catch (e) {
      // fall back to the selection below
    }
    const area = $('<textarea class="qv-offscreen" readonly></textarea>').val(text).appendTo('body');
    area[0].select();
    let ok = false;
    try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    area.remove();
    return ok;
  }

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // ---------------------------------------------------------------- forms

  function loadTemplate(name) {
    if (!templates[name]) {
      templates[name] = fetch('ui/form/' + encodeURIComponent(name), { credentials: 'same-origin' })
        .then(function (r) { return r.ok ? r.text() : ''; });
    }
    return templates[name];
  }

  async function showForm(c) {
    if (forms[c.form]) closeForm(c.form);  // a reload builds it again
    const html = await loadTemplate(c.form);
    const el = $('<div class="qv-form"></div>').attr('data-form', c.form);
    el.html(html);
    // Two forms may name their controls alike: ids become form-qualified on the page.
    el.find('[id]').each(function () {
      this.setAttribute('data-qv-name', this.id);
      this.id = c.form + '__' + this.id;
    });
    el.find('label[for]').each(function () { this.htmlFor = c.form + '__' + this.htmlFor; });
    const form = { name: c.form, el: el, box: el, modal: !!c.modal, controls: {}, alive: true };
    if (form.modal) {
      const backdrop = $('<div class="qv-modal-backdrop"><div class="qv-modal"></div></div>');
      backdrop.children().append(el);
      form.box = backdrop.children();
      form.backdrop = backdrop;
      leaveCoveredForms(c.form);
      root.append(backdrop);
      seen = Math.max(seen, answering);
    } else {
      root.append(el);
    }
    forms[c.form] = form;
    coverBehindModal();
    (c.controls || []).forEach(function (state) { addControl(form, state); });
    refreshMaps(form);
  }

  // What the user typed in the forms a modal form is about to cover goes ahead of it, as made
  // before it came: the edit being typed in is left (its "exit" runs), and values typed where no
  // event follows are sent on their own.
  function leaveCoveredForms(front) {
    leaveFocusedEdit(front);
    if (!queue.length && Object.keys(changed).length) send('', '', '$values', {}, { background: true });
  }

  // Leaves the edit being typed in, as a click elsewhere would: its value goes and its "change" and
  // "exit" are raised ahead of whatever follows (its form closed by Esc, a form opened over it).
  function leaveFocusedEdit(except) {
    const el = document.activeElement;
    const formEl = el ? $(el).closest('.qv-form') : $();
    const ctrl = formEl.length ? findControl(formEl.attr('data-form'), el.getAttribute('data-qv-name')) : null;
    if (!ctrl || ctrl.form.name === except || !ctrl.el || ctrl.el[0] !== el) return;
    if ((kinds[ctrl.kind] || {}).init !== bindTyping) return;
    markChanged(ctrl, editValue(ctrl));
    el.blur();
  }

  // The forms behind the front-most modal form take no input: the focus cannot stay in them, nor
  // Tab into them, so nothing is typed there that the server would refuse.
  function coverBehindModal() {
    const list = Object.values(forms);
    let front = -1;
    list.forEach(function (f, i) { if (f.modal) front = i; });
    list.forEach(function (f, i) {
      f.box.toggleClass('qv-covered', i < front);
      syncInert(f.box);
    });
  }

  // A form's box is inert while disabled or covered.
  function syncInert(el) {
    el[0].inert = el.hasClass('qv-disabled') || el.hasClass('qv-covered');
  }

  // Leaflet measures its element when created; a map that was hidden measures again.
  function refreshMaps(form) {
    Object.values(form.controls).forEach(function (ctrl) {
      if (ctrl.data.map) ctrl.data.map.invalidateSize();
    });
  }

  function closeForm(name) {
    const form = forms[name];
    if (!form) return;
    form.alive = false;
    Object.values(form.controls).forEach(disposeControl);
    (form.backdrop || form.el).remove();
    delete forms[name];
    delete changed[name];
    coverBehindModal();
  }

  function addControl(form, state) {
    const kind = kinds[state.kind] || {};
    const ctrl = { form: form, name: state.name, kind: state.kind, parent: state.parent || null,
                   events: new Set(state.events || []), props: {}, data: {}, el: null };
    if (form.controls[ctrl.name]) removeControl(form.name, ctrl.name);
    form.controls[ctrl.name] = ctrl;
    if (ctrl.name === '$form') {
      ctrl.el = form.box;
    } else if (!kind.nonVisual) {
      const found = form.el.find('[data-qv-name="' + CSS.escape(ctrl.name) + '"]').first();
      ctrl.el = found.length ? found : (state.runTime ? createElement(form, ctrl, kind) : null);
    }
    if (ctrl.el) {
      if (kind.init) kind.init(ctrl);
      bindClicks(ctrl);
    }
    applyProps(ctrl, state.props || {});
  }

  // Run-time controls have no element in the template: one is made inside the parent's.
  function createElement(form, ctrl, kind) {
    const el = $(document.createElement(kind.tag || 'div')).attr('data-qv-name', ctrl.name)
      .attr('id', form.name + '__' + ctrl.name);
    const parent = ctrl.parent && form.controls[ctrl.parent];
    ((parent && parent.el) || form.el).append(el);
    return el;
  }

  function removeControl(formName, name) {
    const form = forms[formName];
    const ctrl = form && form.controls[name];
    if (!ctrl) return;
    Object.values(form.controls).forEach(function (other) {
      if (other.parent === name) removeControl(formName, other.name);
    });
    disposeControl(ctrl);
    if (ctrl.el && ctrl.name !== '$form') ctrl.el.remove();
    delete form.controls[name];
  }

  function disposeControl(ctrl) {
    clearTimeout(ctrl.data.timer);
    ctrl.data.disposed = true;
    if (ctrl.data.map) ctrl.data.map.remove();
    if (ctrl.data.menu) ctrl.data.menu.remove();
    if (ctrl.data.resize) ctrl.data.resize.disconnect();
  }

  function bindClicks(ctrl) {
    const kind = kinds[ctrl.kind] || {};
    if (kind.ownClicks || ctrl.name === '$form') return;
    ctrl.el.on('click', function () { raise(ctrl, 'click'); });
    ctrl.el.on('dblclick', function () { raise(ctrl, 'dblclick'); });
  }

  // ---------------------------------------------------------------- properties

  function applyProps(ctrl, props) {
    const kind = kinds[ctrl.kind] || {};
    Object.keys(props).forEach(function (name) {
      ctrl.props[name] = props[name];
      const own = kind.apply && kind.apply[name];
      if (own) own(ctrl, props[name]);
      else if (ctrl.el && common[name]) common[name](ctrl, props[name]);
    });
  }

  // Items added to list properties: a kind that can show just the new ones does; any other
  // shows the whole list again.
  function appendProps(ctrl, append) {
    const kind = kinds[ctrl.kind] || {};
    Object.keys(append).forEach(function (name) {
      const list = ctrl.props[name] = ctrl.props[name] || [];
      const first = list.length;
      append[name].forEach(function (item) { list.push(item); });
      const own = kind.append && kind.append[name];
      if (own) own(ctrl, append[name], first);
      else applyProps(ctrl, { [name]: list });
    });
  }

  const common = {
    visible: function (ctrl, v) {
      ctrl.el.toggleClass('qv-hidden', !v);
      showTriggers(ctrl);
      if (v) refreshMaps(ctrl.form);
    },
    enabled: function (ctrl, v) {
      const target = ctrl.data.input || ctrl.el;
      if (target.is('input, button, select, textarea')) target.prop('disabled', !v);
      else {
        target.toggleClass('qv-disabled', !v);
        syncInert(target);
      }
    },
    hint: function (ctrl, v) { ctrl.el.attr('title', v || null); },
    color: function (ctrl, v) { ctrl.el.css('background-color', v || ''); },
    fontColor: function (ctrl, v) { ctrl.el.css('color', v || ''); },
    cls: function (ctrl, v) {
      ctrl.el.removeClass((ctrl.data.cls || []).join(' '));
      ctrl.data.cls = v || [];
      ctrl.el.addClass(ctrl.data.cls.join(' '));
    },
    left: function (ctrl, v) { ctrl.el.css({ position: 'absolute', left: v + 'px' }); },
    top: function (ctrl, v) { ctrl.el.css({ position: 'absolute', top: v + 'px' }); },
    width: function (ctrl, v) { ctrl.el.css('width', v ? v + 'px' : ''); },
    height: function (ctrl, v) { ctrl.el.css('height', v ? v + 'px' : ''); },
    hoverClass: function (ctrl, v) {
      ctrl.el.off('.qvhover');
      if (!v) return;
      ctrl.el.on('mouseenter.qvhover', function () { ctrl.el.addClass(v); })
        .on('mouseleave.qvhover', function () { ctrl.el.removeClass(v); });
    },
    readOnly: function (ctrl, v) { (ctrl.data.input || ctrl.el).prop('readOnly', !!v); }
  };

  function setText(el, v) {
    if (v !== null && v !== undefined) el.text(v);
  }

  // The child of `parent` that `selector` finds, made from `html` when there is none.
  function ensureChild(parent, selector, html, first) {
    const found = parent.children(selector).first();
    if (found.length) return found;
    return first ? $(html).prependTo(parent) : $(html).appendTo(parent);
  }

  function caption(ctrl) { return ensureChild(ctrl.el, '.qv-caption', '<span class="qv-caption"></span>'); }

  // The element itself when it is a `tag`, else an element of that kind inside it.
  function inner(ctrl, tag, html) { return ctrl.el.is(tag) ? ctrl.el : ensureChild(ctrl.el, tag, html); }

  function setTitle(container, cls, text) {
    ensureChild(container, '.' + cls, '<div class="' + cls + '"></div>', true).text(text || '').toggleClass('qv-hidden', !text);
  }

  // A modal window's caption is its title bar, unless the window is borderless (its template
  // draws its own); a page's caption is the browser's title.
  function showCaption(ctrl) {
    if (ctrl.form.modal) {
      setTitle(ctrl.form.box, 'qv-modal-title', ctrl.props.borderless ? '' : ctrl.props.caption);
    } else if (ctrl.props.caption) {
      document.title = ctrl.props.caption;
    }
  }

  // ---------------------------------------------------------------- kinds

  // A label's text, after its icon when it has one.
  function renderLabel(ctrl) {
    if (!ctrl.el || ctrl.props.caption === undefined) return;
    ctrl.el.empty();
    if (ctrl.props.icon) $('<i class="qv-icon"></i>').addClass(ctrl.props.icon).appendTo(ctrl.el);
    ctrl.el.append(document.createTextNode(ctrl.props.caption || ''));
  }

  // An edit's trigger buttons, placed right after its input.
  function renderTriggers(ctrl) {
    if (!ctrl.el) return;
    (ctrl.data.triggers || []).forEach(function (b) { b.remove(); });
    let after = ctrl.el;
    ctrl.data.triggers = (ctrl.props.triggers || []).map(function (t, index) {
      const button = $('<button type="button" class="qv-trigger"><i></i></button>').attr('title', t.hint || null)
        .attr('data-qv-trigger', index);
      button.children('i').addClass(t.icon || 'fas fa-search');
      button.on('click', function () {
        markChanged(ctrl, editValue(ctrl));
        raise(ctrl, 'trigger', { button: index });
      });
      after.after(button);
      after = button;
      return button;
    });
    showTriggers(ctrl);
  }

  // A trigger shows while its edit does: the buttons are the input's siblings, not its children.
  function showTriggers(ctrl) {
    (ctrl.data.triggers || []).forEach(function (button, index) {
      const t = (ctrl.props.triggers || [])[index] || {};
      button.toggleClass('qv-hidden', !t.visible || ctrl.props.visible === false);
    });
  }

  function toInputDate(text) {
    const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(text || '');
    return m ? m[3] + '-' + m[2] + '-' + m[1] : '';
  }

  function fromInputDate(value) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value || '');
    return m ? m[3] + '/' + m[2] + '/' + m[1] : '';
  }

  function isDateInput(ctrl) { return ctrl.el.attr('type') === 'date'; }

  function editValue(ctrl) {
    return isDateInput(ctrl) ? fromInputDate(ctrl.el.val()) : ctrl.el.val();
  }

  // Edits and memos: typing marks the value; leaving or Enter may raise events.
  function bindTyping(ctrl) {
    ctrl.el.on('input', function () {
      if (ctrl.props.upperCase) {
        const caret = this.selectionStart;
        this.value = this.value.toUpperCase();
        if (caret !== null && this.setSelectionRange) this.setSelectionRange(caret, caret);
      }
      markChanged(ctrl, editValue(ctrl));
    });
    // The text once typing pauses, for live previews.
    ctrl.el.on('keyup', function () {
      if (!ctrl.events.has('keyup')) return;
      clearTimeout(ctrl.data.keyUpTimer);
      ctrl.data.keyUpTimer = setTimeout(function () {
        markChanged(ctrl, editValue(ctrl));
        raise(ctrl, 'keyup');
      }, 150);
    });
    ctrl.el.on('change', function () {
      markChanged(ctrl, editValue(ctrl));
      raise(ctrl, 'change');
    });
    ctrl.el.on('focus', function () {
      if (ctrl.props.selectOnFocus) setTimeout(function () { ctrl.el[0].select(); }, 0);
      raise(ctrl, 'enter');
    });
    ctrl.el.on('blur', function () { raise(ctrl, 'exit'); });
    ctrl.el.on('keypress', function (e) {
      const allowed = ctrl.props.allowedKeys;
      if (allowed && e.key && e.key.length === 1 && allowed.indexOf(e.key) < 0) e.preventDefault();
    });
  }

  // A list box's lines from position `first` on.
  function appendListItems(ctrl, texts, first) {
    texts.forEach(function (text, k) {
      const index = first + k;
      const item = $('<div class="qv-item"></div>').text(text).toggleClass('qv-selected', index === ctrl.props.itemIndex);
      item.on('click', function () {
        markChanged(ctrl, index);
        ctrl.el.children().removeClass('qv-selected');
        item.addClass('qv-selected');
        raise(ctrl, 'click', { index: index });
      });
      item.on('dblclick', function () { raise(ctrl, 'dblclick', { index: index }); });
      ctrl.el.append(item);
    });
  }

  function showLastItem(ctrl) {
    if (ctrl.props.showsLast && ctrl.el) ctrl.el[0].scrollTop = ctrl.el[0].scrollHeight;
  }

  // A list that shows its last line scrolls to it also as it comes into view (a hidden list has no
  // height to scroll): its size then changes.
  function followLastItem(ctrl, on) {
    if (!ctrl.el || !window.ResizeObserver) return;
    if (on && !ctrl.data.resize) {
      ctrl.data.resize = new ResizeObserver(function () { showLastItem(ctrl); });
      ctrl.data.resize.observe(ctrl.el[0]);
    }
    showLastItem(ctrl);
  }

  function renderItems(ctrl) {
    const render = kinds[ctrl.kind].render;
    if (ctrl.el && render) render(ctrl);
  }

  // A frame's next content replaces its charts: the old ones are disposed of, not left running.
  function disposeFrameCharts(el) {
    if (!window.am4core || !am4core.registry) return;
    am4core.registry.baseSprites.slice().forEach(function (sprite) {
      const container = sprite.htmlContainer;
      if (container && el.contains(container)) sprite.dispose();
    });
  }

  function renderTabs(pages) {
    if (!pages || !pages.el) return;
    const sheets = Object.values(pages.form.controls).filter(function (c) {
      return c.parent === pages.name && c.kind === 'tabsheet';
    });
    const bar = pages.data.bar.empty().toggleClass('qv-hidden', pages.props.tabBar === false);
    const active = pages.props.activePage || 0;
    sheets.forEach(function (sheet, index) {
      if (sheet.el) sheet.el.toggleClass('qv-hidden', index !== active);
      const tab = $('<li class="nav-item"><a class="nav-link" href="javascript:void(0)"></a></li>');
      tab.toggleClass('qv-hidden', sheet.props.visible === false || sheet.props.tabVisible === false)
        .attr('title', sheet.props.hint || null);
      const link = tab.children('a').text(sheet.props.caption || '');
      if (sheet.props.icon) $('<i class="qv-icon"></i>').addClass(sheet.props.icon).prependTo(link);
      link.toggleClass('active', index === active)
        .toggleClass('disabled', sheet.props.enabled === false)
        .on('click', function () {
          if (sheet.props.enabled === false || index === (pages.props.activePage || 0)) return;
          markChanged(pages, index);
          renderTabs(pages);
          raise(pages, 'change', { index: index });
        });
      bar.append(tab);
    });
    refreshMaps(pages.form);
  }

  function markerIcon(m) {
    if (!m.icon) return new L.Icon.Default();
    return L.icon({ iconUrl: m.icon, iconSize: [32, 32], iconAnchor: [16, 32], popupAnchor: [0, -28] });
  }

  function renderMarkers(ctrl, list) {
    const markers = ctrl.data.markers = ctrl.data.markers || {};
    const wanted = {};
    (list || []).forEach(function (m) { wanted[m.id] = m; });
    Object.keys(markers).forEach(function (id) {
      if (!wanted[id] || JSON.stringify(wanted[id]) !== markers[id].json) {
        markers[id].marker.remove();
        delete markers[id];
      }
    });
    addMarkers(ctrl, list || []);
  }

  // Of the popups that open as their markers arrive, the last few stay open, where a person can
  // read them; older ones close as newer ones open. Thousands of open popups (a large import)
  // would bury the map and hold the browser.
  const popupsOpenedOnArrival = 10;

  function addMarkers(ctrl, list) {
    const map = ctrl.data.map;
    const markers = ctrl.data.markers = ctrl.data.markers || {};
    const arrived = [];
    list.forEach(function (m) {
      if (markers[m.id]) return;
      const marker = L.marker([m.lat, m.lng], { icon: markerIcon(m), title: m.title || '', alt: m.title || '',
                                                bubblingMouseEvents: false });
      if (m.popup) marker.bindPopup(m.popup, { autoClose: false, closeOnClick: false });  // trusted HTML
      marker.on('click', function () { raise(ctrl, 'markerclick', { id: m.id }); });
      marker.on('dblclick', function () { raise(ctrl, 'markerdblclick', { id: m.id }); });
      marker.addTo(map);
      markers[m.id] = { marker: marker, json: JSON.stringify(m), fit: m.fit !== false };
      if (m.openPopup && m.popup) arrived.push(marker);
    });
    const opened = (ctrl.data.opened || []).filter(function (marker) { return map.hasLayer(marker); })
      .concat(arrived).slice(-popupsOpenedOnArrival);
    (ctrl.data.opened || []).forEach(function (marker) { if (opened.indexOf(marker) < 0) marker.closePopup(); });
    arrived.forEach(function (marker) { if (opened.indexOf(marker) >= 0) marker.openPopup(); });
    ctrl.data.opened = opened;
  }

  // The closest zoom (up to props.fitMarkers) at which, around the centre, every marker's icon lies
  // inside the map and off its controls; the furthest zoom when none does.
  function fitMarkers(ctrl) {
    const map = ctrl.data.map;
    const most = ctrl.props.fitMarkers || 0;
    const size = map && map.getSize();
    if (!most || !ctrl.props.center || !size || !size.x || !size.y) return false;
    const placed = Object.values(ctrl.data.markers || {}).filter(function (m) { return m.fit; });
    if (!placed.length) return false;
    const corner = map.getContainer().getBoundingClientRect();
    const controls = Array.from(map.getContainer().querySelectorAll('.leaflet-control')).map(function (el) {
      const r = el.getBoundingClientRect();
      return { left: r.left - corner.left, top: r.top - corner.top, right: r.right - corner.left,
               bottom: r.bottom - corner.top };
    }).filter(function (r) { return r.right > r.left && r.bottom > r.top; });
    const center = L.latLng(ctrl.props.center);
    const clear = function (zoom) {
      const origin = map.project(center, zoom).subtract(size.divideBy(2));
      return placed.every(function (m) {
        const icon = m.marker.options.icon.options;
        const anchor = L.point(icon.iconAnchor || [icon.iconSize[0] / 2, icon.iconSize[1]]);
        const at = map.project(m.marker.getLatLng(), zoom).subtract(origin).subtract(anchor);
        const box = { left: at.x, top: at.y, right: at.x + icon.iconSize[0], bottom: at.y + icon.iconSize[1] };
        if (box.left < 0 || box.top < 0 || box.right > size.x || box.bottom > size.y) return false;
        return controls.every(function (c) {
          return box.right <= c.left || box.left >= c.right || box.bottom <= c.top || box.top >= c.bottom;
        });
      });
    };
    let zoom = Math.min(most, map.getMaxZoom());
    while (zoom > map.getMinZoom() && !clear(zoom)) zoom--;
    // Without the zoom animation: a run adding markers file after file moves the map each time,
    // and animating thousands of markers keeps the browser busy.
    map.setView(center, zoom, { animate: false });
    return true;
  }

  function renderLayers(ctrl, layers) {
    const map = ctrl.data.map;
    (ctrl.data.layers || []).forEach(function (l) { l.remove(); });
    if (ctrl.data.layerControl) ctrl.data.layerControl.remove();
    const base = {};
    ctrl.data.layers = (layers || []).map(function (l) {
      const options = { maxZoom: l.maxZoom || 19, attribution: l.attribution || '' };
      if (l.subdomains) options.subdomains = l.subdomains;
      const layer = L.tileLayer(l.url, options);
      base[l.caption || l.url] = layer;
      return layer;
    });
    if (ctrl.data.layers.length) ctrl.data.layers[0].addTo(map);
    if (ctrl.data.layers.length > 1) ctrl.data.layerControl = L.control.layers(base, null, { collapsed: false }).addTo(map);
  }

  function scheduleTimer(ctrl) {
    clearTimeout(ctrl.data.timer);
    ctrl.data.timer = null;
    if (!ctrl.props.enabled || ctrl.data.waiting || ctrl.data.disposed || !ctrl.events.has('timer')) return;
    // The next tick counts from the previous answer.
    ctrl.data.timer = setTimeout(function () {
      ctrl.data.timer = null;
      ctrl.data.waiting = true;
      send(ctrl.form.name, ctrl.name, 'timer', {}, { background: true }).then(function () {
        ctrl.data.waiting = false;
        scheduleTimer(ctrl);
      });
    }, Math.max(1, ctrl.props.interval || 1000));
  }

  function openPopupMenu(ctrl, x, y) {
    if (ctrl.data.menu) ctrl.data.menu.remove();
    const menu = ctrl.data.menu = $('<ul class="qv-popup-menu"></ul>').css({ left: x + 'px', top: y + 'px' });
    (ctrl.props.items || []).forEach(function (item) {
      const li = $('<li></li>').text(item.caption).toggleClass('qv-disabled', !item.enabled);
      li.on('click', function () {
        menu.remove();
        if (item.enabled) raise(ctrl, 'click', { item: item.name });
      });
      menu.append(li);
    });
    $('body').append(menu);
    setTimeout(function () {
      $(document).one('click', function () { menu.remove(); });
    }, 0);
  }

  function renderChart(ctrl, config) {
    if (!ctrl.el) return;
    if (ctrl.data.chart && ctrl.data.chart.dispose) ctrl.data.chart.dispose();
    // amCharts is loaded by the pages that draw charts; qv.renderChart may replace this.
    const render = qv.renderChart || function (el, cfg) {
      return window.am4core && cfg ? window.am4core.createFromConfig(cfg, el) : null;
    };
    ctrl.data.chart = render(ctrl.el[0], config);
  }

  function gridCell(ctrl, col, text, row) {
    const td = $('<td></td>').toggleClass('qv-bold', !!col.bold).css('text-align', col.align || '');
    const target = col.action !== undefined ? $('<a href="javascript:void(0)" class="qv-grid-action"></a>').appendTo(td) : td;
    if (col.icon) $('<i></i>').addClass(col.icon).appendTo(target);
    target.append(document.createTextNode((col.icon && text ? ' ' : '') + text));
    if (col.action !== undefined) {
      target.on('click', function (e) {
        e.stopPropagation();
        raise(ctrl, 'action', { row: row, column: col.action });
      });
    }
    return td;
  }

  // « ‹ Página x de y › »: each button asks the server for that page.
  function gridPager(ctrl) {
    const pages = Math.max(1, Math.ceil(ctrl.props.rowCount / ctrl.props.pageSize));
    const page = ctrl.props.page || 0;
    const bar = $('<div class="qv-pager"></div>');
    const button = function (label, target, cls) {
      $('<button type="button" class="btn btn-sm btn-light"></button>').text(label).addClass(cls)
        .prop('disabled', target < 0 || target >= pages || target === page)
        .on('click', function () { send(ctrl.form.name, ctrl.name, 'page', { page: target }); })
        .appendTo(bar);
    };
    button('\u00ab', 0, 'qv-pager-first');
    button('\u2039', page - 1, 'qv-pager-prev');
    $('<span class="qv-pager-text"></span>').text('Página ' + (page + 1) + ' de ' + pages).appendTo(bar);
    button('\u203a', page + 1, 'qv-pager-next');
    button('\u00bb', pages - 1, 'qv-pager-last');
    return bar;
  }

  // A long unpaged grid draws only the rows in view (plus a margin) between two spacer rows and
  // redraws them as it scrolls, so 100,000 rows stay light in the page.
  const LAZY_GRID_ROWS = 300;
  function drawLazily(ctrl, table, tbody, count, drawRow) {
    const scroller = ctrl.el.addClass('qv-grid-lazy');
    const before = $('<tr class="qv-grid-spacer"><td></td></tr>');
    const after = $('<tr class="qv-grid-spacer"><td></td></tr>');
    let rowHeight = 0;
    let shown = [-1, -1];
    const draw = function () {
      if (!rowHeight) {
        const probe = drawRow(0).appendTo(tbody);
        rowHeight = probe.outerHeight() || 28;
        probe.remove();
      }
      const view = scroller.innerHeight() || 400;
      const top = Math.max(0, scroller.scrollTop() - table.children('thead').outerHeight());
      const start = Math.max(0, Math.floor(top / rowHeight) - 20);
      const end = Math.min(count, Math.ceil((top + view) / rowHeight) + 20);
      if (start === shown[0] && end === shown[1]) return;
      shown = [start, end];
      tbody.children('tr:not(.qv-grid-spacer)').remove();
      before.children('td').css('height', (start * rowHeight) + 'px');
      after.children('td').css('height', ((count - end) * rowHeight) + 'px');
      const fragment = [];
      for (let i = start; i < end; i++) fragment.push(drawRow(i)[0]);
      before.after(fragment);
    };
    tbody.append(before, after);
    scroller.off('scroll.qvlazy').on('scroll.qvlazy', function () {
      if (ctrl.data.lazyFrame) return;
      ctrl.data.lazyFrame = requestAnimationFrame(function () { ctrl.data.lazyFrame = null; draw(); });
    });
    draw();
  }

  const kinds = {
    form: {
      apply: { caption: showCaption, borderless: showCaption }
    },
    label: {
      apply: {
        caption: renderLabel,
        icon: renderLabel,
        bold: function (ctrl, v) { if (ctrl.el) ctrl.el.css('font-weight', v ? 'bold' : ''); }
      }
    },
    button: {
      tag: 'button',
      apply: {
        caption: function (ctrl, v) { if (ctrl.el) setText(caption(ctrl), v); },
        icon: function (ctrl, v) {
          if (!ctrl.el) return;
          ctrl.el.children('i.qv-icon').remove();
          if (v) $('<i class="qv-icon"></i>').addClass(v).prependTo(ctrl.el);
        }
      }
    },
    edit: {
      tag: 'input',
      init: bindTyping,
      apply: {
        text: function (ctrl, v) {
          if (ctrl.el) ctrl.el.val(isDateInput(ctrl) ? toInputDate(v) : v);
        },
        type: function (ctrl, v) {
          if (!ctrl.el) return;
          if (v === 'password') ctrl.el.attr('type', 'password');
          // A number input would hand over "" for text it cannot read ("1,5" in some locales):
          // the typed text travels as it is and the server judges it.
          if (v === 'number' && ctrl.el.is('input')) ctrl.el.attr({ type: 'text', inputmode: 'decimal' });
        },
        placeholder: function (ctrl, v) { if (ctrl.el) ctrl.el.attr('placeholder', v || null); },
        maxLength: function (ctrl, v) { if (ctrl.el) ctrl.el.attr('maxlength', v || null); },
        upperCase: function (ctrl, v) { if (ctrl.el) ctrl.el.css('text-transform', v ? 'uppercase' : ''); },
        // A pattern text; an object is the screen mask of the edit's requests (see requestMask).
        mask: function (ctrl, v) {
          if (!ctrl.el || !$.fn.mask || (v && typeof v === 'object')) return;
          if (v) ctrl.el.mask(v); else ctrl.el.unmask();
        },
        triggers: renderTriggers
      }
    },
    memo: {
      tag: 'textarea',
      init: bindTyping,
      apply: { text: function (ctrl, v) { if (ctrl.el) ctrl.el.val(v); } }
    },
    checkbox: {
      valueProp: 'checked',
      ownClicks: true,
      init: function (ctrl) {
        ctrl.data.input = ctrl.el.is('input') ? ctrl.el : ctrl.el.find('input[type=checkbox]').first();
        if (!ctrl.data.input.length) ctrl.data.input = $('<input type="checkbox">').prependTo(ctrl.el);
        ctrl.data.input.on('change', function () {
          markChanged(ctrl, ctrl.data.input.prop('checked'));
          raise(ctrl, 'click');
          raise(ctrl, 'change');
        });
      },
      apply: {
        checked: function (ctrl, v) { if (ctrl.el) ctrl.data.input.prop('checked', !!v); },
        caption: function (ctrl, v) { if (ctrl.el && !ctrl.el.is('input')) setText(caption(ctrl), v); }
      }
    },
    radiogroup: {
      valueProp: 'itemIndex',
      ownClicks: true,
      render: function (ctrl) {
        const group = ctrl.form.name + '__' + ctrl.name;
        ctrl.el.empty();
        if (ctrl.props.caption) $('<legend class="qv-caption"></legend>').text(ctrl.props.caption).appendTo(ctrl.el);
        (ctrl.props.items || []).forEach(function (text, index) {
          const label = $('<label class="qv-radio"><input type="radio"><span></span></label>');
          label.children('input').attr('name', group).prop('checked', index === ctrl.props.itemIndex)
            .on('change', function () {
              markChanged(ctrl, index);
              raise(ctrl, 'click', { index: index });
              raise(ctrl, 'change', { index: index });
            });
          label.children('span').text(text);
          ctrl.el.append(label);
        });
      },
      apply: { items: renderItems, itemIndex: renderItems, caption: renderItems }
    },
    combobox: {
      valueProp: 'itemIndex',
      ownClicks: true,
      tag: 'select',
      init: function (ctrl) {
        ctrl.data.input = inner(ctrl, 'select', '<select></select>');
        ctrl.data.input.on('change', function () {
          markChanged(ctrl, ctrl.data.input.prop('selectedIndex'));
          raise(ctrl, 'change', { index: ctrl.data.input.prop('selectedIndex') });
        });
      },
      render: function (ctrl) {
        const select = ctrl.data.input.empty();
        (ctrl.props.items || []).forEach(function (text) { $('<option></option>').text(text).appendTo(select); });
        select.prop('selectedIndex', ctrl.props.itemIndex === undefined ? -1 : ctrl.props.itemIndex);
      },
      apply: { items: renderItems, itemIndex: renderItems }
    },
    listbox: {
      valueProp: 'itemIndex',
      ownClicks: true,
      render: function (ctrl) {
        ctrl.el.addClass('qv-listbox').empty();
        appendListItems(ctrl, ctrl.props.items || [], 0);
        showLastItem(ctrl);
      },
      apply: { items: renderItems, itemIndex: renderItems, showsLast: followLastItem },
      append: {
        items: function (ctrl, items, first) {
          if (!ctrl.el) return;
          appendListItems(ctrl, items, first);
          showLastItem(ctrl);
        }
      }
    },
    grid: {
      valueProp: 'selected',
      ownClicks: true,
      render: function (ctrl) {
        const table = $('<table class="qv-grid table table-sm table-hover"><thead><tr></tr></thead><tbody></tbody></table>');
        const columns = ctrl.props.columns || [];
        const numbered = !!ctrl.props.rowNumbers;
        const checkable = !!ctrl.props.checkable;
        const first = ctrl.props.firstRow || 0;
        const head = table.find('tr');
        if (checkable) $('<th class="qv-grid-check"></th>').appendTo(head);
        if (numbered) $('<th class="qv-grid-number">#</th>').appendTo(head);
        columns.forEach(function (col) {
          $('<th></th>').text(col.title).css('width', col.width ? col.width + 'px' : '').appendTo(head);
        });
        const rows = ctrl.props.rows || [];
        const ticked = new Set(ctrl.props.checkedRows || []);
        const tbody = table.children('tbody');
        const drawRow = function (index) {
          const row = first + index;  // rows are numbered over the whole list
          const tr = $('<tr></tr>').toggleClass('qv-selected', row === ctrl.props.selected);
          if (checkable) {
            const box = $('<input type="checkbox">').prop('checked', ticked.has(row));
            box.on('click', function (e) { e.stopPropagation(); })
              .on('change', function () {
                if (box.prop('checked')) ticked.add(row); else ticked.delete(row);
                raise(ctrl, 'check', { row: row, checked: box.prop('checked') });
              });
            $('<td class="qv-grid-check"></td>').append(box).appendTo(tr);
          }
          if (numbered) $('<td class="qv-grid-number"></td>').text(row + 1).appendTo(tr);
          rows[index].forEach(function (cell, c) { gridCell(ctrl, columns[c] || {}, cell, row).appendTo(tr); });
          tr.on('click', function () {
            markChanged(ctrl, row);
            ctrl.props.selected = row;
            table.find('tr').removeClass('qv-selected');
            tr.addClass('qv-selected');
            raise(ctrl, 'click', { row: row });
          });
          tr.on('dblclick', function () { raise(ctrl, 'dblclick', { row: row }); });
          return tr;
        };
        ctrl.el.empty().append(table);
        if (!(ctrl.props.pageSize > 0) && rows.length > LAZY_GRID_ROWS) drawLazily(ctrl, table, tbody, rows.length, drawRow);
        else rows.forEach(function (cells, index) { tbody.append(drawRow(index)); });
        if (!rows.length && ctrl.props.emptyText) {
          $('<tr class="qv-grid-empty"><td></td></tr>').appendTo(tbody).children('td')
            .attr('colspan', columns.length + (numbered ? 1 : 0) + (checkable ? 1 : 0)).text(ctrl.props.emptyText);
        }
        if ((ctrl.props.pageSize || 0) > 0 && (ctrl.props.rowCount || 0) > ctrl.props.pageSize) ctrl.el.append(gridPager(ctrl));
      },
      apply: {
        columns: renderItems, rows: renderItems, selected: renderItems, rowNumbers: renderItems, emptyText: renderItems,
        checkable: renderItems, checkedRows: renderItems
      }
    },
    image: {
      tag: 'img',
      apply: {
        src: function (ctrl, v) { if (ctrl.el) inner(ctrl, 'img', '<img>').attr('src', v || null); }
      }
    },
    panel: {
      apply: {
        caption: function (ctrl, v) { if (ctrl.el) setTitle(ctrl.el, 'qv-panel-caption', v); }
      }
    },
    pagecontrol: {
      valueProp: 'activePage',
      ownClicks: true,
      init: function (ctrl) { ctrl.data.bar = $('<ul class="nav nav-tabs qv-tabs"></ul>').prependTo(ctrl.el); },
      apply: {
        activePage: function (ctrl) { renderTabs(ctrl); },
        tabBar: function (ctrl) { renderTabs(ctrl); }
      }
    },
    tabsheet: {
      init: function (ctrl) { ctrl.el.addClass('qv-tabsheet'); },
      apply: {
        caption: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); },
        icon: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); },
        visible: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); },
        tabVisible: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); },
        enabled: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); },
        // On the tab, where a disabled sheet's hint can still be read.
        hint: function (ctrl) { renderTabs(ctrl.form.controls[ctrl.parent]); }
      }
    },
    htmlframe: {
      ownClicks: true,
      init: function (ctrl) {
        // Elements carrying data-qv-event raise that event with their data-qv-params.
        ctrl.el.on('click', '[data-qv-event]', function (e) {
          e.preventDefault();
          let params = {};
          try { params = JSON.parse(this.getAttribute('data-qv-params') || '{}'); } catch (err) { params = {}; }
          raise(ctrl, this.getAttribute('data-qv-event'), params);
        });
      },
      apply: {
        html: function (ctrl, v) {  // trusted HTML
          if (!ctrl.el) return;
          disposeFrameCharts(ctrl.el[0]);
          ctrl.el.html(v || '');
        }
      }
    },
    urlframe: {
      tag: 'iframe',
      apply: {
        url: function (ctrl, v) {
          if (ctrl.el) inner(ctrl, 'iframe', '<iframe class="qv-urlframe"></iframe>').attr('src', v || 'about:blank');
        }
      }
    },
    map: {
      ownClicks: true,
      init: function (ctrl) {
        if (!window.L) return;
        // The wheel scrolls the page over the map until the map is clicked, and again once the
        // pointer has left it: a map that fills the window would otherwise trap the page.
        const map = ctrl.data.map = L.map(ctrl.el[0], { doubleClickZoom: false, scrollWheelZoom: false });
        map.on('click', function () { map.scrollWheelZoom.enable(); });
        map.getContainer().addEventListener('mouseleave', function () { map.scrollWheelZoom.disable(); });
        map.on('click', function (e) { raise(ctrl, 'mapclick', { lat: e.latlng.lat, lng: e.latlng.lng }); });
        map.on('contextmenu', function (e) {
          raise(ctrl, 'maprightclick', { lat: e.latlng.lat, lng: e.latlng.lng,
                                         x: Math.round(e.originalEvent.pageX), y: Math.round(e.originalEvent.pageY) });
        });
      },
      apply: {
        center: function (ctrl, v) {
          if (!ctrl.data.map) return;
          if (!fitMarkers(ctrl)) ctrl.data.map.setView(v, ctrl.props.zoom || 12);
        },
        zoom: function (ctrl, v) { if (ctrl.data.map && ctrl.props.center) ctrl.data.map.setView(ctrl.props.center, v); },
        layers: function (ctrl, v) { if (ctrl.data.map) renderLayers(ctrl, v); },
        markers: function (ctrl, v) {
          if (!ctrl.data.map) return;
          renderMarkers(ctrl, v);
          fitMarkers(ctrl);
        },
        fitMarkers: function (ctrl) { fitMarkers(ctrl); },
        drawTools: function (ctrl, v) {
          if (!ctrl.data.map || !v || ctrl.data.draw || !L.Control.Draw) return;
          const drawn = new L.FeatureGroup().addTo(ctrl.data.map);
          ctrl.data.draw = new L.Control.Draw({ position: 'topleft', edit: { featureGroup: drawn } });
          ctrl.data.map.addControl(ctrl.data.draw);
          ctrl.data.map.on(L.Draw.Event.CREATED, function (e) { drawn.addLayer(e.layer); });
        }
      },
      append: {
        markers: function (ctrl, items) {
          if (!ctrl.data.map) return;
          addMarkers(ctrl, items);
          fitMarkers(ctrl);
        }
      }
    },
    chart: { apply: { config: renderChart } },
    timer: {
      nonVisual: true,
      apply: { interval: scheduleTimer, enabled: scheduleTimer, run: scheduleTimer }
    },
    progressbar: {
      init: function (ctrl) {
        ctrl.el.addClass('qv-progress').empty().append('<div class="qv-progress-bar"></div><span class="qv-progress-text"></span>');
      },
      apply: {
        position: function (ctrl) { drawProgress(ctrl); },
        max: function (ctrl) { drawProgress(ctrl); },
        text: function (ctrl, v) { if (ctrl.el) ctrl.el.children('.qv-progress-text').text(v || ''); }
      }
    },
    popupmenu: { nonVisual: true }
  };

  function drawProgress(ctrl) {
    if (!ctrl.el) return;
    const max = ctrl.props.max || 100;
    const share = Math.max(0, Math.min(100, 100 * (ctrl.props.position || 0) / max));
    ctrl.el.children('.qv-progress-bar').css('width', share + '%');
  }

  // Enter in an edit raises keypress {key: 13}, as the handlers of the forms expect.
  // Any other key raises otherkey {key} when the edit asks for it.
  $(document).on('keydown', '.qv-form input', function (e) {
    const formEl = $(this).closest('.qv-form');
    const ctrl = findControl(formEl.attr('data-form'), this.getAttribute('data-qv-name'));
    if (!ctrl || ctrl.kind !== 'edit') return;
    if (e.key !== 'Enter') {
      if (e.keyCode > 0 && e.keyCode !== 13) raise(ctrl, 'otherkey', { key: e.keyCode });
      return;
    }
    markChanged(ctrl, editValue(ctrl));
    raise(ctrl, 'keypress', { key: 13 });
  });

  // Keys a form asked for (its $form control lists them) go to the form in front: the last modal
  // form shown, else the one the key was pressed in. An open dialog keeps its own keys.
  $(document).on('keydown', function (e) {
    if (window.Swal && Swal.isVisible()) return;
    const formEl = $(e.target).closest('.qv-form');
    const form = Object.values(forms).filter(function (f) { return f.modal; }).pop() ||
      (formEl.length ? forms[formEl.attr('data-form')] : null);
    const frame = form && form.controls.$form;
    if (!frame || (frame.props.keys || []).indexOf(e.keyCode) < 0) return;
    e.preventDefault();
    leaveFocusedEdit();
    raise(frame, 'keydown', { key: e.keyCode });
  });

  // ---------------------------------------------------------------- public

  const qv = window.qv = {
    // For scripts inside an HTMLFrame: raises `event` of the frame that holds `element`.
    ajax: function (element, event, params) {
      const el = $(element).closest('[data-qv-name]');
      const ctrl = findControl(el.closest('.qv-form').attr('data-form'), el.attr('data-qv-name'));
      if (ctrl) raise(ctrl, event, params || {});
    },
    renderChart: null,
    // Resolves once every request queued so far has been answered (used by the browser tests).
    idle: function () {
      return new Promise(function (resolve) {
        (function wait() { if (!busy && !queue.length) resolve(); else setTimeout(wait, 20); })();
      });
    }
  };

  $(function () {
    root = $('#qv-root');
    send('', '', '$start', {}, { background: true });
  });
})(window, document, jQuery);
