// Every window of the system in a real browser, as a first-time user meets it at two screen sizes:
// each form and modal is opened on the demo, also in the end states people meet (a receive with a
// refused record, the dialogs of the sellers form and of the flex tab); every visible button must
// lie inside its window and be the element found at its own centre, the window itself must lie on
// the screen and not need scrolling, and each selector of a template's style block must match an
// element once its form has been shown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startSystem, startWebServices, sendOrderFile, refusedOrder, D, L } from './sistema.mjs';

const sizes = [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }];
const V = '#TfrmVendedores__';
const P = '#TfrmPainelVendedor__';
const idle = (page) => page.evaluate(() => window.qv.idle());

// In the page: the faults of the front form `name` (or, with `dialog`, of the dialog in front,
// called `name`) as texts, and the selectors of its style blocks with whether each matches an
// element now.
function inspect([name, dialog]) {
  const form = dialog ? document.querySelector('.swal2-popup') : document.querySelector(`.qv-form[data-form="${name}"]`);
  if (!form || (dialog && form.offsetParent === null)) return { problems: [`${name}: not shown`], selectors: {} };
  const modal = dialog ? form : form.closest('.qv-modal');
  const problems = [];
  const screen = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const view = () => (modal ? modal.getBoundingClientRect() : screen);
  const outside = (r, w) => r.left < w.left - 1 || r.top < w.top - 1 || r.right > w.right + 1 || r.bottom > w.bottom + 1;
  if (modal && (modal.scrollHeight > modal.clientHeight + 1 || modal.scrollWidth > modal.clientWidth + 1)) {
    problems.push(`${name}: the window scrolls (${modal.scrollWidth}x${modal.scrollHeight} in ` +
                  `${modal.clientWidth}x${modal.clientHeight})`);
  }
  if (modal && outside(view(), screen)) problems.push(`${name}: the window lies off the screen`);
  const label = (b) => `${name}: button "${(b.innerText || b.title || '').trim()}" (${b.getAttribute('data-qv-name') ||
    b.parentElement.closest('[data-qv-name]')?.getAttribute('data-qv-name') || b.previousElementSibling?.getAttribute('data-qv-name')})`;
  for (const b of form.querySelectorAll('button, .btn, input[type=button], input[type=submit]')) {
    if (b.offsetParent === null || getComputedStyle(b).visibility === 'hidden') continue;
    const before = modal ? modal.scrollTop : 0;
    b.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    if (modal && modal.scrollTop !== before) {
      problems.push(`${label(b)} needs the window scrolled`);
      modal.scrollTop = before;
    }
    const r = b.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (outside(r, view())) {
      problems.push(`${label(b)} lies outside its window`);
      continue;
    }
    if (b.disabled || b.closest('.qv-disabled, [inert]')) continue;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !(hit === b || b.contains(hit))) {
      problems.push(`${label(b)} is covered by ${hit ? hit.outerHTML.slice(0, 80) : 'nothing'}`);
    }
  }
  // State selectors (:hover, ::after, :not(...)) are left out: the element is what must exist.
  const bare = (s) => s.replace(/::?[a-zA-Z-]+(\((?:[^()]|\([^()]*\))*\))?/g, '').trim();
  const selectors = {};
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.cssRules && !rule.selectorText) walk(rule.cssRules);
      if (!rule.selectorText) continue;
      for (const s of rule.selectorText.split(',')) {
        const sel = bare(s);
        if (sel) selectors[sel] = selectors[sel] || !!form.querySelector(sel);
      }
    }
  };
  for (const style of form.querySelectorAll(':scope > style')) if (style.sheet) walk(style.sheet.cssRules);
  return { problems, selectors };
}

// Collects each form's faults and the selectors it matched at any of its checks.
function recorder(page, size) {
  const problems = [];
  const seen = {};
  const record = (name, got) => {
    problems.push(...got.problems.map((p) => `${size.width}x${size.height} ${p}`));
    seen[name] = seen[name] || {};
    for (const [sel, ok] of Object.entries(got.selectors)) seen[name][sel] = seen[name][sel] || ok;
  };
  return {
    async check(name) {
      await idle(page);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      record(name, await page.evaluate(inspect, [name, false]));
    },
    // Checks the dialog in front once it has finished opening; `name` says which it is.
    async checkDialog(name) {
      await page.locator('.swal2-popup').waitFor();
      await page.waitForFunction(() => !document.querySelector('.swal2-popup').getAnimations().length);
      record(name, await page.evaluate(inspect, [name, true]));
    },
    // Checks a window that changes by itself again and again, until it is gone or `end` shows.
    async watch(name, end) {
      for (;;) {
        const got = await page.evaluate(inspect, [name, false]);
        if (got.problems.some((p) => p.endsWith('not shown'))) return;
        record(name, got);
        if (end && await page.locator(end).isVisible()) return;
        await page.waitForTimeout(200);
      }
    },
    // A fault seen by the step itself.
    fault(condition, text) {
      if (condition) problems.push(`${size.width}x${size.height} ${text}`);
    },
    verdict() {
      const dead = [];
      for (const [name, sels] of Object.entries(seen))
        for (const [sel, ok] of Object.entries(sels)) if (!ok) dead.push(`${name}: "${sel}" matches nothing`);
      return { problems, dead };
    },
  };
}

// The dialog in front is checked, then answered with `button`.
async function answer(page, rec, button = '.swal2-confirm') {
  const popup = page.locator('.swal2-popup');
  await popup.waitFor();
  const title = (await popup.locator('.swal2-title:visible, .swal2-html-container:visible').first().innerText()).trim();
  await rec.checkDialog(`dialog "${title.split('\n')[0]}"`);
  await page.click(button);
  await page.locator('.swal2-container').waitFor({ state: 'detached' });
  await idle(page);
}

// A question the step asked (a sweet alert) is checked and answered with its confirm button.
async function confirmIfAsked(page, rec) {
  await page.waitForTimeout(100);
  await idle(page);
  if (await page.locator('.swal2-confirm').isVisible()) await answer(page, rec);
}

async function shown(page, name) {
  await page.locator(`.qv-form[data-form="${name}"]`).waitFor();
  await idle(page);
}

async function closed(page, name) {
  await page.locator(`.qv-form[data-form="${name}"]`).waitFor({ state: 'detached', timeout: 90000 });
}

// Shows the tabs whose pages hold `selector`, outermost first (a tab sheet's index among its
// siblings is its tab's).
async function tabOf(page, selector) {
  await page.evaluate((sel) => {
    const sheets = [];
    for (let s = document.querySelector(sel).closest('.qv-tabsheet'); s; s = s.parentElement.closest('.qv-tabsheet'))
      sheets.unshift(s);
    for (const sheet of sheets) {
      const siblings = [...sheet.parentElement.children].filter((c) => c.classList.contains('qv-tabsheet'));
      const link = sheet.parentElement.querySelectorAll(':scope > .qv-tabs .nav-link')[siblings.indexOf(sheet)];
      if (!link.classList.contains('active')) link.click();
    }
  }, selector);
  await idle(page);
}

// Every tab of a page control in turn, with a check on each.
async function everyTab(page, rec, name, pages) {
  const count = await page.locator(`${pages} > .qv-tabs .nav-link`).count();
  for (let i = 0; i < count; i++) {
    const link = page.locator(`${pages} > .qv-tabs .nav-link`).nth(i);
    if (!(await link.isVisible())) continue;
    await link.click();
    await rec.check(name);
  }
}

// In the page: the texts of the bars in the theme colour across the top of the window of form
// `name`, its title bars.
function titleBars(name) {
  const modal = document.querySelector(`.qv-form[data-form="${name}"]`).closest('.qv-modal');
  const box = modal.getBoundingClientRect();
  return [...modal.querySelectorAll('*')].filter((e) => {
    const r = e.getBoundingClientRect();
    return e.offsetParent !== null && getComputedStyle(e).backgroundColor === 'rgb(54, 167, 222)' &&
      r.width >= box.width * 0.95 && r.top < box.top + 100;
  }).map((e) => e.innerText.trim());
}

// A picker has one title bar, which reads its window's caption.
async function picker(page, rec, name, open) {
  await open();
  await shown(page, name);
  await page.locator(`#${name}__grdLista tbody tr`).first().waitFor().catch(() => {});
  await rec.check(name);
  const bars = await page.evaluate(titleBars, name);
  rec.fault(bars.length !== 1 || !bars[0].startsWith('Quorvo - '), `${name}: title bars ${JSON.stringify(bars)}`);
  await page.click(`#${name}__btnFechar`);
  await closed(page, name);
}

async function vendedores(page, rec) {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="vendedorcad"]').dispatchEvent('click');
  await page.locator(V + 'ListVendedor .qv-item').first().waitFor();
  await page.locator(V + 'ListVendedor .qv-item', { hasText: '|1|' }).click();
  await idle(page);
  // The removal of a seller with orders offers the inactivation; a movement card's options.
  await page.click(V + 'UniButton4');
  await answer(page, rec, '.swal2-cancel');
  await page.locator(`${V}ScrollMov [data-qv-name^="btnListOptions"]`).first().click();
  await answer(page, rec, '.swal2-close');
  await everyTab(page, rec, 'TfrmVendedores', V + 'UniPageControl2');
  // Customers by region show the region and customer-type lists.
  await tabOf(page, V + 'cbExpCli');
  await page.selectOption(V + 'cbExpCli', { index: 1 });
  await idle(page);
  await rec.check('TfrmVendedores');
  // Each pick list from its edit's search button; price tables and representatives once switched on.
  for (const [name, edit, switchOn] of [['TfrmTipoProd', 'UniEdit13'], ['TfrmGrupoProduto', 'UniEdit14'],
    ['TfrmFabricanteProduto', 'UniEdit1'], ['TfrmRegiao', 'edtRegiao'], ['TfrmTipoCliente', 'edtTipoCliente'],
    ['TfrmTabPreco', 'edtPesqTabPreco', 'cbHabTabPreco'],
    ['TfrmRepresentante', 'edtPesqRepresentante', 'cbHabRepresentante']]) {
    await picker(page, rec, name, async () => {
      await tabOf(page, V + edit);
      if (switchOn && !(await page.isVisible(V + edit))) {
        await page.click(`${V}${switchOn} input`);
        await idle(page);
        await confirmIfAsked(page, rec);
        await rec.check('TfrmVendedores');
      }
      await page.locator(`${V}${edit} ~ [data-qv-trigger="0"]`).first().click();
    });
  }
  for (const [name, button] of [['TfrmVendedorLista', 'UniButton5'], ['TfrmMovLista', 'UniButton11'],
    ['TfrmFilial', 'UniButton12']]) {
    await picker(page, rec, name, async () => {
      await tabOf(page, V + button);
      await page.click(V + button);
    });
  }
  // A seller without movement types or branches: the warnings in place of the cards; its removal asks.
  await page.locator(V + 'ListVendedor .qv-item', { hasText: '|SUP01|' }).click();
  await tabOf(page, V + 'ScrollMov');
  await rec.check('TfrmVendedores');
  await page.click(V + 'UniButton4');
  await answer(page, rec, '.swal2-cancel');
  // The tutorial: offered when the e-mail of a seller's account is unknown.
  await page.locator(V + 'ListVendedor .qv-item', { hasText: '|2|' }).click();
  await idle(page);
  await tabOf(page, V + 'edtEmail');
  await page.fill(V + 'edtEmail', 'ninguem@quorvo-demo.local');
  await page.fill(V + 'edtEmailSenha', 'qualquer');
  await page.press(V + 'edtEmailSenha', 'Enter');
  await page.locator('.swal2-popup', { hasText: 'E-mail não encontrado.' }).waitFor();
  await answer(page, rec);
  await shown(page, 'TfrmTutorial');
  await page.locator('#TfrmTutorial__UniHTMLFrame1 video').waitFor({ state: 'attached' });
  await rec.check('TfrmTutorial');
  await page.click('#TfrmTutorial__btnFechar');
  await closed(page, 'TfrmTutorial');
  await page.click(V + 'btnFechar2');
  await closed(page, 'TfrmVendedores');
}

async function painel(page, rec) {
  await openPanel(page, '1');
  await page.locator(`${P}UniDBGrid1 tbody tr`).first().waitFor();
  await page.dblclick(P + 'lblVendedor');  // reveals the received files
  for (const button of ['UniButton10', 'UniButton1', 'UniButton2', 'UniButton3', 'UniButton5']) {
    await page.click(P + button);
    await rec.check('TfrmPainelVendedor');
  }
  // The order of 100 items: its items scroll, its totals and buttons stay in the window.
  await page.click(P + 'UniButton10');
  await page.locator(`${P}UniDBGrid1 tbody tr`, { hasText: '90004' }).dblclick();
  await shown(page, 'TfrmVisualizaPedido');
  await rec.check('TfrmVisualizaPedido');
  await page.click('#TfrmVisualizaPedido__UniButton2');
  await shown(page, 'TfrmVisualizaReport');
  await rec.check('TfrmVisualizaReport');
  await page.click('#TfrmVisualizaReport__btnFechar');
  await closed(page, 'TfrmVisualizaReport');
  await page.click('#TfrmVisualizaPedido__UniButton1');
  await closed(page, 'TfrmVisualizaPedido');
  // A pre-registration under review and its customer-type list.
  await page.click(P + 'UniButton1');
  await page.locator(`${P}UniDBGrid2 tbody tr`).first().dblclick();
  await shown(page, 'TfrmPreCadastroCliente');
  await everyTab(page, rec, 'TfrmPreCadastroCliente', '#TfrmPreCadastroCliente__pgEnderecos');
  await page.click('#TfrmPreCadastroCliente__UniButton1');
  await closed(page, 'TfrmPreCadastroCliente');
  await flex(page, rec);
  await page.click(P + 'UniButton4');
  await closed(page, 'TfrmPainelVendedor');
  // A seller without flex: "Adicionar" says so.
  await openPanel(page, '2');
  await page.click(P + 'UniButton2');
  await page.click(P + 'btnAddFlex');
  await answer(page, rec);
  await page.click(P + 'UniButton4');
  await closed(page, 'TfrmPainelVendedor');
}

// The flex tab with an account's statement, a posting without a value, and a new account's fields.
async function flex(page, rec) {
  await page.click(P + 'UniButton2');
  const cartao = page.locator(`${P}SBContasFlex .cartaoflex`).nth(2);
  await cartao.waitFor();
  await cartao.dispatchEvent('click');
  await page.waitForFunction((s) => document.querySelector(s).innerText.includes('00003'), P + 'lblContaFlex');
  await page.locator(P + 'pgInfoContaFlex .nav-link', { hasText: 'Extrato' }).click();
  await page.locator(`${P}UniDBGrid4 tbody tr`).first().waitFor();
  await rec.check('TfrmPainelVendedor');
  await page.click(P + 'UniButton9');
  await answer(page, rec);
  await page.click(P + 'btnAddFlex');
  await page.locator(P + 'UniEdit1').waitFor({ state: 'visible' });
  await rec.check('TfrmPainelVendedor');
  await page.click(P + 'btnCancelaFlex');
  await idle(page);
}

async function openPanel(page, codven) {
  await page.locator(`${D}UniHTMLFrame5 [data-qv-event="venda"][data-qv-params*='"${codven}"']`).first().dispatchEvent('click');
  await shown(page, 'TfrmPainelVendedor');
}

async function desktop(page, rec) {
  await page.locator('#splash').waitFor({ state: 'hidden' });
  await rec.check('TPrincDesktop');
  await page.click(D + 'btnPesqPedidos');
  await page.click(D + 'btnFollowUp');
  await page.locator(`${D}listFollowUp .qv-item`).first().waitFor();
  await rec.check('TPrincDesktop');
  await page.click(D + 'btnTotais');
  await rec.check('TPrincDesktop');
  await page.click(D + 'btnVendas');
  // The receive finds a refused order: it is seen while it runs and on its result, which stays
  // with the spinner stopped until the user closes it.
  const resultado = '#TfrmSincRec__lblResultado';
  await page.locator(`${D}UniHTMLFrame1 [data-qv-event="sincronizerec"]`).dispatchEvent('click');
  await page.locator('.qv-form[data-form="TfrmSincRec"]').waitFor();
  await rec.watch('TfrmSincRec', resultado);
  await page.locator(resultado, { hasText: '1 registro recusado' }).waitFor({ timeout: 90000 });
  await rec.check('TfrmSincRec');
  rec.fault(await page.locator('#TfrmSincRec__pnlAnimacao').isVisible(), 'TfrmSincRec: the spinner goes on after the run');
  await page.click('#TfrmSincRec__btnFechar');
  await closed(page, 'TfrmSincRec');
  // The export closes itself when its run ends: it is seen while it runs.
  await page.locator(`${D}UniHTMLFrame1 [data-qv-event="sincronizeenv"]`).dispatchEvent('click');
  await page.locator('.qv-form[data-form="TfrmSinc"]').waitFor();
  await rec.watch('TfrmSinc');
  await closed(page, 'TfrmSinc');
}

async function configuracao(page, rec, open) {
  await open();
  await shown(page, 'TfrmConfig');
  await everyTab(page, rec, 'TfrmConfig', '#TfrmConfig__pgConfig');
}

// The list of databases, empty on this machine, is the last window seen.
async function bases(page, rec) {
  await tabOf(page, '#TfrmConfig__UniButton2');
  await page.click('#TfrmConfig__UniButton2');
  await shown(page, 'TfrmBasesZYN');
  await confirmIfAsked(page, rec);  // no list of databases on this machine
  await rec.check('TfrmBasesZYN');
}

function report(rec) {
  const { problems, dead } = rec.verdict();
  assert.deepEqual(problems, []);
  assert.deepEqual(dead, []);
}

for (const size of sizes) {
  test(`the login and its configuration at ${size.width}x${size.height}`, async () => {
    const system = await startSystem();
    try {
      const { page } = system;
      await page.setViewportSize(size);
      const rec = recorder(page, size);
      await page.locator(L + 'btnAcessar').waitFor();
      await page.locator('#splash').waitFor({ state: 'hidden' });
  await rec.check('TfrmLogin');
      await configuracao(page, rec, () => page.click(L + 'UniLabel1'));
      await bases(page, rec);
      report(rec);
    } finally {
      await system.stop();
    }
  });

  test(`every window after the login at ${size.width}x${size.height}`, { timeout: 240000 }, async () => {
    const web = await startWebServices();  // the route's distances and map page
    const system = await startDesktop((cloud) => sendOrderFile(cloud, 2, [refusedOrder(2)]), web.env)
      .catch(async (e) => { await web.stop(); throw e; });
    try {
      const { page } = system;
      await page.setViewportSize(size);
      const rec = recorder(page, size);
      await desktop(page, rec);
      await vendedores(page, rec);
      await painel(page, rec);
      await configuracao(page, rec, () => page.click(D + 'UniImage5'));  // its database panel is locked
      report(rec);
    } finally {
      await system.stop();
      await web.stop();
    }
  });
}
