// The road of an order in a real browser: the mobile-app stand-in sends order files to the local
// cloud stand-in, "Receber" on the desktop downloads and imports them while its form shows the
// progress, and the desktop shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startDesktop, sendOrderFile, sellerOrder, refusedOrder, enter, chromiumOptions, D } from './sistema.mjs';

const F = '#TfrmSincRec__';
const files = 24;
const ordersPerFile = 125;
const totalOrders = files * ordersPerFile;

let system;
let page;
let cloud;

// Seller 1's files 2 to 25 (the seller's counter is at 1, the last file imported), 3,000 orders
// in all, spread over a town as a day's visits are, sent before the user logs in.
const first = 2;
function sendOrders(standIn) {
  cloud = standIn;
  for (let n = first; n < first + files; n++) {
    const orders = [];
    for (let k = 0; k < ordersPerFile; k++) {
      orders.push({ ...sellerOrder(100000 + n * 1000 + k, n), latitude: -23.55 + n * 0.002, longitude: -46.64 + k * 0.0005 });
    }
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
  await page.waitForFunction(({ sel, all }) => {
    const label = document.querySelector(sel + 'lblVendedores')?.textContent || '';
    const count = Number((document.querySelector(sel + 'UniLabel2')?.textContent || '').replace('+', ''));
    return /pedidos-\d+\.json/.test(label) && count > 0 && count < all;
  }, { sel: F, all: totalOrders }, { timeout: 60000, polling: 20 });
  // The page keeps up with the run to its last count, which the form shows before it closes.
  await page.waitForFunction(({ sel, all }) => document.querySelector(sel + 'UniLabel2')?.textContent === `+${all}`,
    { sel: F, all: totalOrders }, { timeout: 200000, polling: 20 });
  await page.waitForFunction((sel) => /Importação Finalizada/.test(document.querySelector(sel)?.innerText || ''),
    `${D}listaLog`, { timeout: 30000 });
  const log = await page.locator(D + 'listaLog').innerText();
  assert.match(log, /Importação Iniciada/);
  assert.equal((log.match(/Chegaram novos pedidos \(125\)/g) || []).length, files);
  assert.doesNotMatch(log, /Arquivo já existe/);
  // Every order has its line and its marker, but only the last few popups stay open.
  assert.equal(await page.locator(D + 'listFollowUp .qv-item').count(), totalOrders);
  assert.match(await page.locator(D + 'listFollowUp').innerText(), /R\$/);
  assert.equal(await page.locator('.leaflet-marker-icon').count(), totalOrders);
  await page.waitForFunction(() => {
    const open = document.querySelectorAll('.leaflet-popup').length;
    return open >= 1 && open <= 10;
  }, null, { timeout: 10000 });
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

// The run's many lines overflow the list: the panel opens at the newest, the last line.
test('the notification panel opens at its newest line', async () => {
  await page.waitForSelector('[data-form="TfrmSincRec"]', { state: 'detached' });
  const lista = page.locator(D + 'listaLog');
  await page.click(D + 'imgNotif');
  await lista.waitFor({ state: 'visible' });
  // The list scrolls once the browser has laid it out (its size observer), a frame after it shows.
  await lista.evaluate((el) => el.scrollTop > 0 || new Promise((resolve) => {
    const limite = Date.now() + 5000;
    (function olha() { if (el.scrollTop > 0 || Date.now() > limite) resolve(); else requestAnimationFrame(olha); })();
  }));
  const vista = await lista.evaluate((el) => {
    const caixa = el.getBoundingClientRect();
    const ultima = el.lastElementChild.getBoundingClientRect();
    return { rolada: el.scrollTop > 0, ultimaAVista: ultima.top >= caixa.top - 1 && ultima.bottom <= caixa.bottom + 1,
             texto: el.lastElementChild.textContent };
  });
  assert.ok(vista.rolada && vista.ultimaAVista, JSON.stringify(vista));
  assert.match(vista.texto, /Importação Finalizada/);
  await page.click(D + 'imgNotif');
  await lista.waitFor({ state: 'hidden' });
});

// Another person's desktop on the same server: a browser of its own, so a session of its own.
async function secondDesktop(url) {
  const browser = await chromium.launch(chromiumOptions);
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
  const next = first + files;  // the first file after the last run's
  sendOrderFile(cloud, next, [sellerOrder(10001, next), refusedOrder(next)]);
  await page.waitForSelector('[data-form="TfrmSincRec"]', { state: 'detached' });  // the last run's form is gone
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="sincronizerec"]').dispatchEvent('click');
  const refused = '1 registro recusado. Veja os detalhes nas notificações.';
  await page.waitForFunction(([sel, text]) => document.querySelector(sel + 'lblResultado')?.textContent === text,
    [F, refused], { timeout: 60000 });
  await page.locator(F + 'btnFechar').waitFor({ state: 'visible' });
  assert.equal(await page.textContent(F + 'UniLabel2'), '+1');
  await logHas(page, /Importação Finalizada[^]*Importação Finalizada/, 10000);  // this run's end, form still open
  assert.match(await page.locator(D + 'listaLog').innerText(),
    new RegExp(`\\[ERRO\\] Vendedor 1, arquivo pedidos-${next}\\.json, pedido ${990000 + next}: .*Registro não importado\\.`));

  // Meanwhile the app sends order 10001 again with another value, beside a new order, and another
  // person clicks "Receber".
  sendOrderFile(cloud, next + 1, [{ ...sellerOrder(10001, next + 1), valorliquido: 1.23 }, sellerOrder(11001, next + 1)]);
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
