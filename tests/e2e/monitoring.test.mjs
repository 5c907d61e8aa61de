// The seller panel and the order view in a real browser, on the demo ERP's monitoring data, with
// the web services stand-in as the distance service and the map page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startWebServices, D } from './sistema.mjs';

const P = '#TfrmPainelVendedor__';
const V = '#TfrmVisualizaPedido__';

let system;
let web;
let page;

before(async () => {
  web = await startWebServices();
  system = await startDesktop(undefined, web.env);
  page = system.page;
});

after(async () => {
  await system?.stop();
  await web?.stop();
});

async function openPanel(codven) {
  await page.locator(`${D}UniHTMLFrame5 [data-qv-event="venda"][data-qv-params*='"${codven}"']`).first()
    .dispatchEvent('click');
  await page.locator(P + 'lblVendedor').waitFor({ state: 'visible' });
}

async function closePanel() {
  await page.click(P + 'UniButton4');
  await page.locator(P + 'lblVendedor').waitFor({ state: 'detached' });
}

const text = (selector) => page.textContent(selector);

test('seller card, panel on today\'s pre-sales, order view by double-click, Esc closes it', async () => {
  await openPanel('1');
  assert.equal(await text(P + 'lblVendedor'), '[1] João da Silva');
  assert.equal(await text(P + 'UniLabel41'), 'Movimentos');
  await page.locator(`${P}UniDBGrid1 tbody tr`).first().waitFor();
  assert.equal(await text(P + 'lblInfoValorLiq'), '1.234,50');
  assert.ok(await page.locator(P + 'UniContainerPanel6').isVisible());
  await page.selectOption(P + 'cbTipoMov', { index: 0 });
  await page.press(P + 'edtPesqMov', 'Enter');
  await page.waitForFunction((sel) => document.querySelector(sel).innerText.includes('ORC90201'), `${P}UniDBGrid1`);
  await page.selectOption(P + 'cbTipoMov', { index: 3 });
  await page.click(`${P}edtPesqMov ~ .qv-trigger`);
  await page.waitForFunction((sel) => !document.querySelector(sel).innerText.includes('ORC90201'), `${P}UniDBGrid1`);
  await page.dblclick(`${P}UniDBGrid1 tbody tr:first-child`);
  await page.locator(V + 'lblNmrVenda').waitFor({ state: 'visible' });
  assert.equal(await text(V + 'lblNmrVenda'), '90001');
  assert.ok(await page.locator(`${V}sbProdutos .qv-item-pedido`).count() >= 2);
  assert.ok(await page.locator(V + 'lblFlexValor').isVisible());
  await page.keyboard.press('Escape');
  await page.locator(V + 'lblNmrVenda').waitFor({ state: 'detached' });
  assert.ok(await page.locator(P + 'lblVendedor').isVisible());
});

test('side buttons change the tab and the header title', async () => {
  for (const [button, title] of [['UniButton1', 'Pré-Cadastro'], ['UniButton2', 'Flex'],
    ['UniButton3', 'Check-In / Check-Out'], ['UniButton10', 'Movimentos']]) {
    await page.click(P + button);
    await page.waitForFunction(([sel, t]) => document.querySelector(sel).textContent === t, [P + 'UniLabel41', title]);
  }
  await page.click(P + 'UniButton1');
  await page.waitForFunction((sel) => document.querySelector(sel).innerText.includes('C00021'), `${P}UniDBGrid2`);
  assert.ok(!(await page.locator(P + 'UniDBGrid2').innerText()).includes('C00008'));
});

test('the route: cards, connectors from the stand-in, a struck-through cancellation, map and share', async () => {
  await page.click(P + 'UniButton3');
  await page.press(P + 'edtPesqCheck', 'Enter');
  // 90001 and 90002 have log rows without a position; then the eight visits 90101-90108.
  await page.locator(P + 'pnl_9').waitFor();
  assert.match(await text(P + 'lbl12_0'), /Geolocalização inválida\./);
  assert.match(await text(P + 'lbl13_0'), /00:00:00/);
  assert.match(await text(P + 'lbl12_2'), /Geolocalização inválida\./);
  assert.match(await text(P + 'lbl12_3'), /\d+(,\d)? k?m\s+-\s+\d+ min/);
  assert.match(await text(P + 'lbl13_3'), /minuto\(s\) e \d+ segundo\(s\)/);
  assert.match(await text(P + 'lbl_5'), /\(Cancelado\)/);
  assert.equal(await page.$eval(P + 'lbl2_5', (el) => getComputedStyle(el).textDecorationLine), 'line-through');

  const popup = page.context().waitForEvent('page');
  await page.click(`${P}lbl11_2 a`);
  const mapa = await popup;
  await mapa.waitForLoadState();
  assert.match(mapa.url(), /\/maps\/@-23\.55\d*,-46\.62\d*,20\.0z$/);
  await mapa.close();

  await page.evaluate(() => { window.open = () => null; });
  const alerta = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.message()); await d.dismiss(); }));
  await page.click(`${P}lbl11_3 a`);
  assert.equal(await alerta, 'Atenção, os pop-ups para esta página estão bloqueados!');

  await page.click(`${P}lbl10_0 a`);
  await page.getByText('Recurso em análise.').waitFor();
  await page.click('.swal2-confirm');
});

test('received files: revealed tab, listing, a file and its orders', async () => {
  assert.ok(!(await page.locator(P + 'UniButton5').isVisible()));
  await page.dblclick(P + 'lblVendedor');
  await page.click(P + 'UniButton5');
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === '1', P + 'UniLabel49');
  await page.click(`${P}UniEdit2 ~ .qv-trigger`);
  await page.locator(`${P}listFile .qv-item`, { hasText: 'pedidos-9001.json' }).dblclick();
  await page.locator(P + 'memoVisualizaArquivo').waitFor({ state: 'visible' });
  assert.match(await page.inputValue(P + 'memoVisualizaArquivo'), /"idpedido": 555/);
  await page.click(P + 'UniButton8');
  await page.locator(P + 'imgcheck_1').waitFor({ state: 'visible' });
  assert.match(await page.getAttribute(P + 'imgcheck_0', 'src'), /success/);
  assert.match(await page.getAttribute(P + 'imgcheck_1', 'src'), /error/);
});

test('a counter arrow stores and shows the new value', async () => {
  await page.click(P + 'UniButton15');
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === '2', P + 'UniLabel49');
  await closePanel();
});

test('a seller name with markup is shown as text', async () => {
  await openPanel('2');
  assert.equal(await text(P + 'lblVendedor'), '[2] Ana <b>Vendas</b> D\'Ávila "Rápida"');  // the demo's name
  assert.equal(await page.locator(`${P}lblVendedor b`).count(), 0);
  await closePanel();
});

test('a double-click on a follow-up line opens the same order view', async () => {
  await page.click(D + 'btnPesqPedidos');
  await page.click(D + 'btnFollowUp');
  await page.locator(`${D}listFollowUp .qv-item`).first().waitFor();
  await page.locator(`${D}listFollowUp .qv-item`).first().dblclick();
  await page.locator(V + 'lblNmrVenda').waitFor({ state: 'visible' });
  assert.equal(await text(V + 'lblNmrVenda'), '90001');
  await page.click(V + 'UniButton1');
  await page.locator(V + 'lblNmrVenda').waitFor({ state: 'detached' });
});
