// The Flex tab of the seller panel on the demo: seller 1's accounts in the cloud stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { D, dialog, confirm, startDesktop } from './sistema.mjs';

const P = '#TfrmPainelVendedor__';
process.env.TZ = 'America/Sao_Paulo';  // the server's dates follow its TZ

async function texto(page, selector) {
  return (await page.locator(selector).innerText()).trim();
}

// A click in the value edit, then the server's answer to it: it empties the edit on entry, and an
// answer that came in mid-typing would take away what was typed before it.
async function entraNoValor(page, valor) {
  await valor.click();
  await page.evaluate(() => window.qv.idle());
}

// Waits until the statement grid is on screen with its pager reading `pagina` and `linhas` rows
// in view: what the assertions and the pager's buttons need, whatever answer is still on its way.
async function extrato(page, pagina, linhas) {
  await page.waitForFunction(([grid, pagina, linhas]) => {
    const texto = document.querySelector(grid + ' .qv-pager-text');
    return !!texto && texto.checkVisibility() && texto.innerText.trim() === pagina &&
      document.querySelectorAll(grid + ' tbody tr').length === linhas;
  }, [P + 'UniDBGrid4', pagina, linhas]);
}

// The seller card's "Movimentações", then the panel's "Flex"; the account cards.
async function abreFlex(page, codven) {
  await page.locator(D + `UniHTMLFrame5 [data-qv-event="venda"][data-qv-params='{"codven":"${codven}"}']`).first()
    .dispatchEvent('click');
  await page.locator(P + 'UniButton2').click();
  return page.locator(P + 'SBContasFlex .cartaoflex');
}

test('flex accounts: cards, statement pages, a posting and a new account', { timeout: 120000 }, async () => {
  const system = await startDesktop();
  const { page } = system;
  try {
    const cartoes = await abreFlex(page, '1');
    await cartoes.nth(2).waitFor();
    assert.equal(await cartoes.count(), 3);
    for (const i of [0, 1]) {
      const conta = cartoes.nth(i).locator('span').first();
      assert.match(await conta.getAttribute('style'), /line-through/);
    }
    assert.match(await cartoes.nth(2).innerText(), /Conta: 00003[\s\S]*1\.234,50/);

    // A click on one of the card's labels selects it: its sales, then its statement of 25 entries.
    await cartoes.nth(2).locator('span').nth(7).dispatchEvent('click');
    await page.waitForFunction((s) => document.querySelector(s).innerText.includes('00003'), P + 'lblContaFlex');
    await page.waitForFunction((s) => document.querySelectorAll(s).length === 3, P + 'gridPedidosFlex tbody tr');
    await page.locator(P + 'pgInfoContaFlex .nav-link', { hasText: 'Extrato' }).click();
    await extrato(page, 'Página 1 de 2', 20);
    await page.locator(P + 'UniDBGrid4 .qv-pager-next').click();
    await extrato(page, 'Página 2 de 2', 5);
    assert.equal(await texto(page, P + 'UniDBGrid4 tbody tr:first-child td.qv-grid-number'), '21');

    // Letters never reach the value; "150,5" posts a credit and moves the totals.
    const valor = page.locator(P + 'edtValorFlex');
    await entraNoValor(page, valor);
    await valor.pressSequentially('1a5b0,5x');
    assert.equal(await valor.inputValue(), '150,5');
    await page.locator(P + 'UniButton9').click();
    await page.waitForFunction((s) => document.querySelector(s).innerText.trim() === '1.385,00',
      P + 'lblFlexTotalEntradas');
    await page.waitForFunction((s) => document.querySelectorAll(s).length === 6, P + 'UniDBGrid4 tbody tr');
    assert.match(await texto(page, P + 'UniDBGrid4 tbody tr:last-child'), /Suprimento \(\+\)\s+150,50/);

    // A double click on "Confirmar" posts once and says nothing false about the value.
    await entraNoValor(page, valor);
    await valor.pressSequentially('10');
    await page.locator(P + 'UniButton9').dblclick();
    await page.waitForFunction((s) => document.querySelector(s).innerText.trim() === '1.395,00',
      P + 'lblFlexTotalEntradas');
    await page.evaluate(() => window.qv.idle());
    await page.waitForTimeout(300);  // a message would be on its way in
    assert.equal(await page.locator('.swal2-popup:visible').count(), 0);
    assert.equal(await page.locator(P + 'UniDBGrid4 tbody tr').count(), 7);
    assert.equal(await texto(page, P + 'lblFlexTotalEntradas'), '1.395,00');

    // "Adicionar" with -20 opens account 4, the active card with 20,00 under "Saídas".
    await page.locator(P + 'btnAddFlex').click();
    await page.locator(P + 'UniEdit1').fill('-20');
    await page.locator(P + 'btnConfirmaAddFlex').click();
    await cartoes.nth(3).waitFor();
    const nova = cartoes.nth(3);
    assert.match(await nova.innerText(), /Conta: 00004[\s\S]*20,00/);
    assert.doesNotMatch(await nova.locator('span').first().getAttribute('style'), /line-through/);
  } finally {
    await system.stop();
  }
});

test('seller 2 has flex switched off', { timeout: 120000 }, async () => {
  const system = await startDesktop();
  const { page } = system;
  try {
    await abreFlex(page, '2');
    await page.locator(P + 'btnAddFlex').click();
    await dialog(page, 'Habilite o Flex p/ utilizar esta função!');
    await confirm(page);
  } finally {
    await system.stop();
  }
});

test('a posting typed "1.000,00" whose answer came late is in the statement once', { timeout: 120000 }, async () => {
  // The stand-in holds the next write to account 3 past the server's 3-second time-out, then applies it.
  const system = await startDesktop(undefined, { QV_CLOUD_TIMEOUT: '3' },
    ['--document-fault', 'write:flex/12345678000190/vendedor1-uid/3:6000:0']);
  const { page } = system;
  try {
    const cartoes = await abreFlex(page, '1');
    await cartoes.nth(2).waitFor();
    await cartoes.nth(2).dispatchEvent('click');
    await page.waitForFunction((s) => document.querySelector(s).innerText.includes('00003'), P + 'lblContaFlex');
    await page.locator(P + 'pgInfoContaFlex .nav-link', { hasText: 'Extrato' }).click();
    await page.waitForFunction((s) => document.querySelectorAll(s).length === 20, P + 'UniDBGrid4 tbody tr');

    await page.locator(P + 'edtValorFlex').fill('1.000,00');
    await page.locator(P + 'UniButton9').click();
    await page.waitForFunction((s) => document.querySelector(s).innerText.trim() === '2.234,50',
      P + 'lblFlexTotalEntradas', { timeout: 60000 });
    assert.equal(await page.locator('.swal2-popup:visible').count(), 0);
    await page.waitForFunction((s) => document.querySelectorAll(s).length === 6, P + 'UniDBGrid4 tbody tr');
    assert.match(await texto(page, P + 'UniDBGrid4 tbody tr:last-child'), /Suprimento \(\+\)\s+1\.000,00/);

    // Read again from the store: 26 entries, the late posting among them once. Each step waits
    // for the server's answer to the one before (the selection cleared, then account 3 chosen
    // again), or the tab's click could be undone by an answer still on its way.
    await page.locator(P + 'btnPesqFlex').click();
    await page.waitForFunction((s) => document.querySelector(s).innerText.includes('(Selecione)'), P + 'lblContaFlex');
    await cartoes.nth(2).dispatchEvent('click');
    await page.waitForFunction((s) => document.querySelector(s).innerText.includes('00003'), P + 'lblContaFlex');
    await page.locator(P + 'pgInfoContaFlex .nav-link', { hasText: 'Extrato' }).click();
    await extrato(page, 'Página 1 de 2', 20);
    await page.locator(P + 'UniDBGrid4 .qv-pager-next').click();
    await extrato(page, 'Página 2 de 2', 6);
    assert.match(await texto(page, P + 'UniDBGrid4 tbody tr:last-child'), /Suprimento \(\+\)\s+1\.000,00/);
  } finally {
    await system.stop();
  }
});
