// The road of an order in a real browser: the mobile-app stand-in sends an order to the local
// cloud stand-in, "Receber" on the desktop downloads and imports it, the desktop shows it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startDesktop, build, repo, D } from './sistema.mjs';

let system;
let page;

// The app stand-in sends seller 1's order before the user logs in.
function sendOrder(cloud) {
  execFileSync(path.join(build, 'tools/appstub/qv-appstub'),
    ['--email', 'vendedor1@quorvo-demo.local', '--password', 'vendedor1', '--cnpj', '12345678000190',
     'send-order', '1', path.join(repo, 'tests/fixtures/inbound/pedidos-12.json')],
    { env: { ...process.env, ...cloud.env }, stdio: 'ignore' });
}

before(async () => {
  system = await startDesktop(sendOrder);
  page = system.page;
});

after(async () => { await system?.stop(); });

test('Receber imports the order, shows it and files it', async () => {
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="sincronizerec"]').dispatchEvent('click');
  await page.waitForFunction((sel) => /Importação Finalizada/.test(document.querySelector(sel)?.innerText || ''),
    `${D}listaLog`, { timeout: 60000 });
  const log = await page.locator(D + 'listaLog').innerText();
  assert.match(log, /Importação Iniciada/);
  assert.match(await page.locator(D + 'listFollowUp').innerText(), /R\$/);
  assert.ok(await page.locator('.leaflet-marker-icon').count() >= 1);
  assert.match(await page.textContent(D + 'lblContaNotif'), /[1-9]/);
  const finished = path.join(system.dir, 'Arquivos/Recebidos/Finalizados/1/Pedidos');
  assert.ok(existsSync(finished));
  const days = readdirSync(finished);
  assert.equal(days.length, 1);
  // Beside the demo's own received files of the day.
  assert.ok(readdirSync(path.join(finished, days[0])).includes('pedidos-1.json'));
});
