/*
 * Toasty: small notices in a corner of the page.
 *
 *   var toast = new Toasty();
 *   toast.transition("slideLeftRightFade");
 *   toast.warning("Função indisponível!");
 *
 * Messages are shown as text. Kinds: info, success, warning, error.
 */
(function (window, document) {
  'use strict';

  var TRANSITIONS = ['fade', 'slideLeftFade', 'slideLeftRightFade', 'slideRightFade', 'slideRightLeftFade',
                     'slideUpFade', 'slideDownFade', 'slideUpDownFade', 'slideDownUpFade', 'pinItUp', 'pinItDown'];

  function Toasty(options) {
    if (!(this instanceof Toasty)) return new Toasty(options);
    options = options || {};
    this.options = {
      duration: options.duration > 0 ? options.duration : 4000,
      autoClose: options.autoClose !== false,
      progressBar: !!options.progressBar,
      transition: 'fade'
    };
    if (options.transition) this.transition(options.transition);
  }

  Toasty.prototype.transition = function (name) {
    if (TRANSITIONS.indexOf(name) >= 0) this.options.transition = name;
    return this;
  };

  function container() {
    var box = document.getElementById('toasty-container');
    if (!box) {
      box = document.createElement('div');
      box.id = 'toasty-container';
      box.className = 'toasty-container';
      document.body.appendChild(box);
    }
    return box;
  }

  Toasty.prototype.show = function (kind, message, duration) {
    var options = this.options;
    var toast = document.createElement('div');
    toast.className = 'toasty-toast toasty-' + kind + ' toasty-' + options.transition;
    toast.setAttribute('role', 'status');
    var text = document.createElement('span');
    text.className = 'toasty-text';
    text.textContent = String(message === undefined ? '' : message);
    toast.appendChild(text);
    if (options.progressBar) {
      var bar = document.createElement('div');
      bar.className = 'toasty-progress';
      bar.style.animationDuration = (duration || options.duration) + 'ms';
      toast.appendChild(bar);
    }
    container().appendChild(toast);
    // The entering class is set on the next frame so that the transition runs.
    window.requestAnimationFrame(function () { toast.classList.add('toasty-shown'); });
    var close = function () {
      toast.classList.remove('toasty-shown');
      toast.classList.add('toasty-hiding');
      window.setTimeout(function () { if (toast.parentNode) toast.parentNode.removeChild(toast); }, 400);
    };
    toast.addEventListener('click', close);
    if (options.autoClose) window.setTimeout(close, duration || options.duration);
    return toast;
  };

  ['info', 'success', 'warning', 'error'].forEach(function (kind) {
    Toasty.prototype[kind] = function (message, duration) { return this.show(kind, message, duration); };
  });

  window.Toasty = Toasty;
})(window, document);
