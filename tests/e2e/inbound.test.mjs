// The road of an order in a real browser: the mobile-app stand-in sends order files to the local
// cloud stand-in, "Receber" on the desktop downloads and imports them while its form shows the
// progress, and the desktop shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startDesktop, sendOrderFile, sellerOrder, D } from './sistema.mjs';

const F = '#TfrmSincRec__';
const files = 8;
const ordersPerFile = 125;

let system;
let page;

// Seller 1's files 2 to 9 (the seller's counter is at 1, the last file imported), 1,000 orders in
// all, sent before the user logs in.
const first = 2;
function sendOrders(cloud) {
  for (let n = first; n < first + files; n++) {
    const orders = [];
    for (let k = 0; k < ordersPerFile; k++) orders.push(sellerOrder(n * 1000 + k, n));
    sendOrderFile(cloud, n, orders);
  }
}

before(async () => {
  system = await startDesktop(sendOrders);
  page = system.page;
});

after(async () => { await system?.stop(); });

test('Receber shows its progress while it imports, then shows and files the orders', async () => {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="sincronizerec"]').dispatchEvent('click');
  // While the import runs the form names the file at hand and counts the orders so far.
  await page.waitForFunction((sel) => {
    const label = document.querySelector(sel + 'lblVendedores')?.textContent || '';
    const orders = Number((document.querySelector(sel + 'UniLabel2')?.textContent || '').replace('+', ''));
    return /pedidos-\d+\.json/.test(label) && orders > 0 && orders < 1000;
  }, F, { timeout: 60000, polling: 20 });
  await page.waitForFunction((sel) => /Importação Finalizada/.test(document.querySelector(sel)?.innerText || ''),
    `${D}listaLog`, { timeout: 120000 });
  const log = await page.locator(D + 'listaLog').innerText();
  assert.match(log, /Importação Iniciada/);
  assert.equal((log.match(/Chegaram novos pedidos \(125\)/g) || []).length, files);
  assert.doesNotMatch(log, /Arquivo já existe/);
  assert.match(await page.locator(D + 'listFollowUp').innerText(), /R\$/);
  assert.ok(await page.locator('.leaflet-marker-icon').count() >= 1);
  assert.match(await page.textContent(D + 'lblContaNotif'), /[1-9]/);
  const finished = path.join(system.dir, 'Arquivos/Recebidos/Finalizados/1/Pedidos');
  assert.ok(existsSync(finished));
  const days = readdirSync(finished);
  assert.equal(days.length, 1);
  // Beside the demo's own received files of the day, each under its own name.
  const names = readdirSync(path.join(finished, days[0]));
  for (let n = first; n < first + files; n++) assert.ok(names.includes(`pedidos-${n}.json`), `pedidos-${n}.json`);
  assert.ok(!names.some((name) => name.includes(' (')), names.join(', '));
});
