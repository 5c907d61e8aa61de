// The road into the system in a real browser: the server executable on a fresh demo ERP,
// the first setup and the upgrade offered and confirmed, a wrong password, then the desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startSystem, enter, dialog, confirm, chromiumOptions, L } from './sistema.mjs';

let system;
let page;

before(async () => {
  system = await startSystem({ erpArgs: ['--erp-puro'] });
  page = system.page;
});

after(async () => { await system?.stop(); });

test('login page in Portuguese with the mobile version', async () => {
  await page.locator(L + 'lblVersaoMob').waitFor();
  assert.equal(await page.textContent(L + 'lblVersaoMob'), 'Versão Mobile: 23.05.01');
  assert.match(await page.textContent(L + 'UniLabel6'), /Seja Bem Vindo/);
});

// A phone's or tablet's browser gets the mobile main form, which shows nothing and asks for no
// login; a desktop browser gets the login.
test('a phone gets the empty mobile form, a desktop browser the login', async () => {
  const casos = [
    { nome: 'Android phone', form: 'TPrincMobile', viewport: { width: 412, height: 915 }, isMobile: true,
      userAgent: 'Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) ' +
        'Chrome/120.0.0.0 Mobile Safari/537.36' },
    { nome: 'iPhone', form: 'TPrincMobile', viewport: { width: 390, height: 844 }, isMobile: true,
      userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) ' +
        'Version/17.0 Mobile/15E148 Safari/604.1' },
    { nome: 'iPad', form: 'TPrincMobile', viewport: { width: 820, height: 1180 }, isMobile: true,
      userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) ' +
        'Version/17.0 Safari/604.1' },
    { nome: 'desktop', form: 'TfrmLogin', viewport: { width: 1366, height: 768 }, isMobile: false,
      userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36' },
  ];
  const url = new URL(page.url()).origin + '/';
  const browser = await chromium.launch(chromiumOptions);
  try {
    for (const c of casos) {
      const context = await browser.newContext({ userAgent: c.userAgent, viewport: c.viewport, isMobile: c.isMobile,
                                                 hasTouch: c.isMobile });
      const aparelho = await context.newPage();
      await aparelho.goto(url);
      await aparelho.locator(`[data-form="${c.form}"]`).waitFor({ state: 'visible' });
      await aparelho.evaluate(() => window.qv.idle());
      const formularios = await aparelho.$$eval('[data-form]', (fs) => fs.map((f) => f.dataset.form));
      assert.deepEqual(formularios, [c.form], c.nome);
      const texto = await aparelho.locator(`[data-form="${c.form}"]`).innerText();
      if (c.form === 'TPrincMobile') assert.equal(texto.trim(), '', c.nome);
      else assert.equal(await aparelho.locator(L + 'edtLogin').count(), 1, c.nome);
      await context.close();
    }
  } finally {
    await browser.close();
  }
});

// No list of databases on this machine: its close button and Esc go back to the configuration,
// also after a reload has shown the list again.
test('the list of databases goes back to the configuration', async () => {
  const config = '[data-form="TfrmConfig"]';
  const bases = '[data-form="TfrmBasesZYN"]';
  const abreLista = async () => {
    await page.click('#TfrmConfig__UniButton2');
    await dialog(page, 'Erro ao localizar o ZYN Base');
    await confirm(page);
    await page.locator(bases).waitFor();
  };
  await page.click(L + 'UniLabel1');
  await page.locator(config).waitFor();
  await abreLista();
  await page.click('#TfrmBasesZYN__btnFechar');
  await page.locator(bases).waitFor({ state: 'detached' });
  assert.ok(await page.locator(config).isVisible());
  await abreLista();
  await page.reload();
  await page.locator(bases).waitFor();
  await page.keyboard.press('Escape');
  await page.locator(bases).waitFor({ state: 'detached' });
  assert.ok(await page.locator(config).isVisible());
  await page.click('#TfrmConfig__UniButton7');
  await page.locator(config).waitFor({ state: 'detached' });
});

test('first setup, upgrade, wrong password, then the desktop', async () => {
  await enter(page, 'ADMIN', '123');
  await dialog(page, '1º Configuração não efetuada, deseja configurar agora?');
  await page.click('.swal2-confirm');
  await dialog(page, 'Parabéns sua configuração foi efetuada!');
  await confirm(page);

  await page.click(L + 'btnAcessar');
  await dialog(page, 'Seu banco de dados está desatualizado, deseja atualizá-lo?');
  await page.click('.swal2-confirm');
  await dialog(page, 'Banco de Dados atualizado com sucesso!');
  await confirm(page);

  await enter(page, 'ADMIN', 'errada');
  await dialog(page, 'Usuário ou senha inválido, verifique!');
  await confirm(page);

  await enter(page, 'admin', '123');
  await page.locator('#TPrincDesktop__lblVersao').waitFor({ state: 'visible' });
  assert.equal(await page.locator(L + 'edtLogin').count(), 0);
});

// The session the page held is unknown to the server's new run: the page says it was the restart.
test('after a server restart the page says the session ended because of it', async () => {
  await page.locator('#splash').waitFor({ state: 'hidden' });
  await system.restartServer();
  // Any request tells it (a timer's may come first).
  await page.locator('#TPrincDesktop__btnPesqPedidos').dispatchEvent('click').catch(() => {});
  await page.waitForURL(/\/ui\/invalid-session\?reason=serverRestarted$/);
  assert.match(await page.textContent('body'), /Sessão encerrada porque o servidor foi reiniciado\. Entre novamente\./);
  assert.doesNotMatch(await page.textContent('body'), /tempo de ausência/);
  // It names the program's icon, which the server has: no request for a missing "/favicon.ico".
  const icone = await page.$eval('link[rel="icon"]', (l) => l.href);
  assert.equal((await fetch(icone)).status, 200, icone);
  await page.click('text=Clique p/ retornar ao Login!');
  await page.locator(L + 'edtLogin').waitFor();
});
