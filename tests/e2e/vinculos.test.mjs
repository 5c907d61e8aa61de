// The sellers form's pick lists and cards in a real browser, on the demo ERP.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, dialog, D } from './sistema.mjs';

const V = '#TfrmVendedores__';
let system;
let page;

async function aba(nome) {
  await page.locator(V + 'UniPageControl2 .nav-link', { hasText: nome }).click();
}

async function vendedor(texto) {
  await page.locator(V + 'ListVendedor .qv-item', { hasText: texto }).click();
}

before(async () => {
  system = await startDesktop();
  page = system.page;
  await page.locator(D + 'UniHTMLFrame1 [data-qv-event="vendedorcad"]').dispatchEvent('click');
  await page.locator(V + 'ListVendedor').getByText('João da Silva').waitFor();
});

after(async () => { await system?.stop(); });

test('two ticked rows of a pick list are added in tick order', async () => {
  await vendedor('João da Silva');
  await aba('Produtos');
  await page.locator(V + 'UniEdit13 ~ [data-qv-trigger="0"]').first().click();
  const L = '#TfrmTipoProd__';
  await page.locator(L + 'grdLista tbody tr').first().waitFor();
  await page.selectOption(L + 'cbFiltro', { label: 'Descrição' });
  await page.fill(L + 'edtPesq', 'e');
  await page.press(L + 'edtPesq', 'Enter');
  const linhas = page.locator(L + 'grdLista tbody tr');
  await linhas.nth(1).locator('input[type=checkbox]').check();
  await linhas.nth(0).locator('input[type=checkbox]').check();
  await page.locator(L + 'btnAddSelec', { hasText: 'Adicionar (2) Selecionados' }).waitFor();
  const segunda = (await linhas.nth(1).locator('td').nth(1).innerText()).trim();
  const primeira = (await linhas.nth(0).locator('td').nth(1).innerText()).trim();
  await page.click(L + 'btnAddSelec');
  await page.locator(L + 'grdLista').waitFor({ state: 'detached' });
  const itens = await page.locator(V + 'listTipoProd .qv-item').allInnerTexts();
  assert.deepEqual(itens.slice(-2).map((t) => t.slice(0, t.indexOf('|', 1) + 1)), [`|${segunda}|`, `|${primeira}|`]);
});

test('a new seller comes from the picker, selected and waiting for a branch', async () => {
  await aba('Geral');
  await page.click(V + 'UniButton5');
  const P = '#TfrmVendedorLista__';
  await page.locator(P + 'grdLista').getByText('Mariana Costa').dblclick();
  await page.locator(V + 'lblNomeVend', { hasText: 'Mariana Costa' }).waitFor();
  await page.getByText('Configure os Movimentos!').waitFor();
  await page.getByText('Configure as Filiais!').waitFor();
  assert.equal(await page.locator(V + 'UniPageControl2 li[title="Configure as Filiais"]').count(), 6);
});

test('a branch, then a movement type whose kind changes and whose information opens', async () => {
  await page.click(V + 'UniButton12');
  await page.locator('#TfrmFilial__grdLista').getByText('01A').dblclick();
  await page.locator(V + 'lblListFilial1').waitFor();
  assert.equal(await page.locator(V + 'UniPageControl2 li[title="Configure as Filiais"]').count(), 0);
  await page.click(V + 'UniButton11');
  await page.locator('#TfrmMovLista__grdLista').getByText('2.1.03').dblclick();
  await page.locator(V + 'lblListMov1', { hasText: '[2.1.03]' }).waitFor();
  assert.match(await page.locator(V + 'imgListMov1 img, img' + V + 'imgListMov1').first().getAttribute('src'), /prevenda\.png/);
  await page.locator(V + 'cbListMov1 select, select' + V + 'cbListMov1').first().selectOption({ label: 'Orçamento' });
  await page.waitForFunction((sel) => /orcamento\.png/.test(document.querySelector(sel)?.getAttribute('src') || ''),
    `${V}imgListMov1 img, img${V}imgListMov1`);
  await page.click(V + 'btnListOptions1');
  await dialog(page, 'Movimento: 2.1.03');
  assert.match(await page.locator('.swal2-popup').innerText(), /Descontos & Despesas/);
  await page.click('.swal2-close');
});

test('the receipt preview follows the custom text', async () => {
  await vendedor('João da Silva');
  await aba('Parâmetros');
  await page.locator(V + 'cbCabecalhoImpresso select, select' + V + 'cbCabecalhoImpresso').first()
    .selectOption({ label: 'Personalizado' });
  await page.locator(V + 'edtTextoImpresso').waitFor({ state: 'visible' });
  await page.fill(V + 'edtTextoImpresso', '');
  await page.type(V + 'edtTextoImpresso', 'loja centro');
  await page.locator(V + 'lblImpFantasia', { hasText: 'LOJA CENTRO' }).waitFor();
});

test('the supervisor tab lists and adds monitored sellers', async () => {
  await vendedor('|SUP01|');
  await aba('Supervisor');
  await page.locator(V + 'lbVendedorMonitorado').getByText('João da Silva').waitFor();
  await page.locator(V + 'edtVendedorSupervisor ~ [data-qv-trigger="0"]').first().click();
  await page.locator('#TfrmVendedorLista__grdLista').getByText('Luciana Prado').dblclick();
  await page.locator(V + 'lbVendedorMonitorado').getByText('Luciana Prado').waitFor();
});
