// What people type in a real browser is stored: a value typed as the automatic receive opens its
// form over the edit, and the edit in progress when Esc closes its form.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, configure, sendOrderFile, refusedOrder, D } from './sistema.mjs';

const V = '#TfrmVendedores__';
const S = '#TfrmSincRec__';
const P = '#TfrmPainelVendedor__';
const R = '#TfrmPreCadastroCliente__';

let system;
let page;

const idle = () => page.evaluate(() => window.qv.idle());

before(async () => {
  // The automatic receive every 30 minutes; the cloud holds an order it refuses (in file 2, the one
  // after seller 1's counter), so its form stays open with the result.
  system = await startDesktop((cloud) => sendOrderFile(cloud, 2, [refusedOrder(2)]), {}, [],
    (dir) => configure(dir, { TEMPOIMP: 30 }));
  page = system.page;
});

after(async () => { await system?.stop(); });

async function abreVendedor(codigo) {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="vendedorcad"]').dispatchEvent('click');
  await page.locator(V + 'ListVendedor .qv-item').first().waitFor();
  await idle();
  await page.locator(V + 'ListVendedor .qv-item', { hasText: `|${codigo}|` }).click();
  await idle();
}

async function fechado(form) {
  await page.locator(`.qv-form[data-form="${form}"]`).waitFor({ state: 'detached' });
}

// Closes the sellers form when an earlier test left it open.
async function fechaVendedores() {
  if (!(await page.locator('.qv-form[data-form="TfrmVendedores"]').count())) return;
  await page.click(V + 'btnFechar2');
  await fechado('TfrmVendedores');
}

test('a value typed as the automatic receive opens over it is stored once the edit is left', async () => {
  // The page's timers run on a clock the test moves on by the half hour.
  await page.clock.install();
  await page.reload();
  await page.locator(D + 'lblCNPJ').waitFor({ state: 'visible' });
  await idle();
  await abreVendedor('1');
  await page.fill(V + 'edtDescMax', '7,5');
  await page.clock.fastForward('30:00');
  await page.locator('.qv-form[data-form="TfrmSincRec"]').waitFor();
  await page.keyboard.press('Tab');
  await page.locator(S + 'lblResultado', { hasText: '1 registro recusado' }).waitFor({ timeout: 60000 });
  await page.click(S + 'btnFechar');
  await fechado('TfrmSincRec');
  assert.equal(await page.inputValue(V + 'edtDescMax'), '7,5');
  await page.click(V + 'btnFechar2');
  await fechado('TfrmVendedores');
  await abreVendedor('1');
  assert.equal(await page.inputValue(V + 'edtDescMax'), '7,5');
});

test('Esc stores the edit in progress before it closes the sellers form', async () => {
  await page.fill(V + 'edtDescMax', '3');
  await page.keyboard.press('Escape');
  await fechado('TfrmVendedores');
  await abreVendedor('1');
  assert.equal(await page.inputValue(V + 'edtDescMax'), '3');
});

test('Esc stores the edit in progress before it closes the pre-registration review', async () => {
  const abreRevisao = async () => {
    await page.locator(`${D}UniHTMLFrame5 [data-qv-event="venda"][data-qv-params*='"1"']`).first()
      .dispatchEvent('click');
    await page.click(P + 'UniButton1');
    await page.locator(`${P}UniDBGrid2 tbody tr`, { hasText: 'C00022' }).dblclick();
    await page.locator(R + 'edtNomeFantasia').waitFor({ state: 'visible' });
    await idle();
  };
  await fechaVendedores();
  await abreRevisao();
  await page.fill(R + 'edtNomeFantasia', 'Mercado Novo Horizonte');
  await page.keyboard.press('Escape');
  await fechado('TfrmPreCadastroCliente');
  await page.click(P + 'UniButton4');
  await fechado('TfrmPainelVendedor');
  await abreRevisao();
  assert.equal(await page.inputValue(R + 'edtNomeFantasia'), 'Mercado Novo Horizonte');
});
