// The road of an order in a real browser: the mobile-app stand-in sends order files to the local
// cloud stand-in, "Receber" on the desktop downloads and imports them while its form shows the
// progress, and the desktop shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startDesktop, sendOrderFile, sellerOrder, refusedOrder, enter, D } from './sistema.mjs';

const F = '#TfrmSincRec__';
const files = 8;
const ordersPerFile = 125;

let system;
let page;
let cloud;

// Seller 1's files 2 to 9 (the seller's counter is at 1, the last file imported), 1,000 orders in
// all, sent before the user logs in.
const first = 2;
function sendOrders(standIn) {
  cloud = standIn;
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

// Another person's desktop on the same server: a browser of its own, so a session of its own.
async function secondDesktop(url) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const other = await (await browser.newContext()).newPage();
  await other.goto(url);
  await enter(other, 'ADMIN', '123');
  await other.locator(D + 'lblCNPJ').waitFor({ state: 'visible' });
  return { page: other, close: () => browser.close() };
}

const logHas = (p, pattern, timeout) => p.waitForFunction(
  ([sel, source]) => new RegExp(source).test(document.querySelector(sel)?.innerText || ''),
  [`${D}listaLog`, pattern.source], { timeout });

test('A receive left open on a refused record holds no one, and its lines tell what happened', async () => {
  sendOrderFile(cloud, 10, [sellerOrder(10001, 10), refusedOrder(10)]);
  await page.waitForSelector('[data-form="TfrmSincRec"]', { state: 'detached' });  // the last run's form is gone
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="sincronizerec"]').dispatchEvent('click');
  const refused = '1 registro recusado. Veja os detalhes nas notificações.';
  await page.waitForFunction(([sel, text]) => document.querySelector(sel + 'lblResultado')?.textContent === text,
    [F, refused], { timeout: 60000 });
  await page.locator(F + 'btnFechar').waitFor({ state: 'visible' });
  assert.equal(await page.textContent(F + 'UniLabel2'), '+1');
  await logHas(page, /Importação Finalizada[^]*Importação Finalizada/, 10000);  // this run's end, form still open
  assert.match(await page.locator(D + 'listaLog').innerText(),
    /\[ERRO\] Arquivo pedidos-10\.json, pedido 990010: .*Registro não importado\./);

  // Meanwhile the app sends order 10001 again with another value, beside a new order, and another
  // person clicks "Receber".
  sendOrderFile(cloud, 11, [{ ...sellerOrder(10001, 11), valorliquido: 1.23 }, sellerOrder(11001, 11)]);
  const other = await secondDesktop(page.url());
  try {
    await other.page.locator(D + 'UniHTMLFrame1 [data-qv-event="sincronizerec"]').dispatchEvent('click');
    await logHas(other.page, /Importação Finalizada/, 60000);
    assert.equal(await other.page.locator('.swal2-popup').count(), 0);  // no "Já existe uma sincronização"
    const log = await other.page.locator(D + 'listaLog').innerText();
    assert.match(log, /pedido 10001: enviado de novo pelo aplicativo com outros valores; mantida a primeira importação \(movimento \d+\)\./);
    assert.doesNotMatch(log, /alterado no ERP/);
    assert.equal((log.match(/Chegaram novos pedidos \((\d+)\)/g) || []).join(), 'Chegaram novos pedidos (1)');
  } finally {
    await other.close();
  }
  assert.equal(await page.textContent(F + 'lblResultado'), refused);  // the first form still shows its result
});
