// The desktop in a real browser after the login, with the local cloud stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, D } from './sistema.mjs';

let system;
let page;

before(async () => {
  system = await startDesktop();
  page = system.page;
});

after(async () => { await system?.stop(); });

test('footer with the mobile version and the CNPJ digits', async () => {
  assert.match(await page.textContent(D + 'lblVersaoMob'), /23\.05\.01/);
  assert.match(await page.textContent(D + 'lblCNPJ'), /\d{14}/);
});

test('seller cards show database text as text', async () => {
  const cards = page.locator(D + 'UniHTMLFrame5');
  await cards.getByText('João da Silva').first().waitFor();
  assert.ok(await cards.getByText('Ana <b>Vendas</b> D\'Ávila').count() > 0);
  assert.equal(await cards.locator('b').count(), 0);
});

test('a menu card event answers', async () => {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="clientesalt"]').dispatchEvent('click');
  await page.getByText('Função indisponível!').first().waitFor();
});

test('the day search puts the orders on the map with their totals', async () => {
  await page.click(D + 'btnPesqPedidos');
  await page.waitForFunction(() => document.querySelectorAll('.leaflet-marker-icon').length >= 2);
  assert.match(await page.locator(D + 'listFollowUp').innerText(), /\|90001\|\s+R\$1\.234,50/);
  assert.match(await page.textContent(D + 'lblTotalLiquido'), /7\.312,00/);  // seller 1's five orders of today
});
