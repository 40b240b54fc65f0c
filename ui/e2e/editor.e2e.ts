// The command editor in the preview: creating by paste and by hand, editing, and deleting.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser.js';
import { card, cardNames, openPreview, panel, screenshot, storedCommands, toasts } from './preview.js';
import { stack, stackDef } from './stack.js';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

const editor = (page: Page) => panel(page, 'app-command-editor');
const field = (page: Page, label: string) => editor(page).getByLabel(label, { exact: true });

/** Pastes text outside any field, as Ctrl+V on the page would. */
async function paste(page: Page, text: string) {
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

describe('command editor', () => {
  it('keeps a stored colour outside the palette unless a swatch is chosen', async () => {
    const def = {
      id: '5d1f0c1e-0000-4000-8000-000000000001',
      name: 'Odd colour',
      command: 'make watch',
      cwd: '',
      shell: 'cmd',
      group: '',
      color: '#123456',
      env: '',
      notes: '',
      autoRestart: false,
      runOnStartup: false,
      inTerminal: false,
    };
    const { page, close } = await openPreview(browser, { 'mock-commands': JSON.stringify([def]) });
    await card(page, 'Odd colour').click();
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    await editor(page).locator('h1', { hasText: 'Edit command' }).waitFor();
    expect(await editor(page).locator('.swatch[aria-checked="true"]').count()).toBe(0);
    await field(page, 'Name').fill('Odd colour kept');
    await page.keyboard.press('Control+s');
    await expect.poll(async () => (await storedCommands(page))[0]?.name).toBe('Odd colour kept');
    expect((await storedCommands(page))[0]!.color).toBe('#123456');
    // The card is tinted with that colour in every theme; being too dark to show on the dark
    // surface, the tile's icon takes the text colour.
    const tile = card(page, 'Odd colour kept').locator('.tile');
    expect(await tile.evaluate((t) => getComputedStyle(t).getPropertyValue('--c').trim())).toBe('#123456');
    expect(await tile.evaluate((t) => getComputedStyle(t).color)).toBe('rgb(250, 250, 250)');
    await close();
  });

  it('creates a command from a paste, named from the command, and closes on Escape unasked', async () => {
    const preview = await openPreview(browser);
    const { page } = preview;
    await card(page, 'Orders API').waitFor();
    await paste(page, '  ssh -NT -L 8080:localhost:80 bastion  ');
    await editor(page).locator('h1', { hasText: 'New command' }).waitFor();
    expect(await field(page, 'Command').inputValue()).toBe('ssh -NT -L 8080:localhost:80 bastion');
    expect(await field(page, 'Name').inputValue()).toBe('Tunnel :8080 → localhost:80');
    // Not dirty: Escape closes without asking.
    await page.keyboard.press('Escape');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(preview.dialogs).toEqual([]);

    // Paste again and save: the card appears with the suggested name.
    await paste(page, 'ssh -NT -L 8080:localhost:80 bastion');
    await editor(page).locator('h1').waitFor();
    await editor(page).getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => editor(page).count()).toBe(0);
    await expect.poll(() => toasts(page)).toContain('Added “Tunnel :8080 → localhost:80”');
    await card(page, 'Tunnel :8080 → localhost:80').waitFor();
    await preview.close();
  });

  it('creates a command by hand with every field and takes the first free colour', async () => {
    const preview = await openPreview(browser, { 'mock-commands': '[]' });
    const { page } = preview;
    await page.getByText('No commands yet').waitFor();
    await page.getByTitle('New command (Ctrl+N)').click();
    await editor(page).locator('h1', { hasText: 'New command' }).waitFor();
    // The command box has the focus; the first colour of an empty list is teal.
    expect(await field(page, 'Command').evaluate((el) => el === (el.getRootNode() as ShadowRoot).activeElement)).toBe(true);
    expect(await editor(page).getByRole('radio', { name: 'Color #2dd4bf' }).getAttribute('aria-checked')).toBe('true');

    // Saving with no command says so and sends nothing.
    await editor(page).getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => toasts(page)).toContain('Enter a command first');
    expect(await storedCommands(page)).toEqual([]);

    await page.keyboard.type('npm run dev');
    expect(await field(page, 'Name').getAttribute('placeholder')).toBe('npm run dev');
    await field(page, 'Name').fill('  Storefront  ');
    await editor(page).getByRole('radio', { name: 'PowerShell' }).click();
    // The folder button asks (a prompt in the browser, prefilled with the field) and fills it in.
    await field(page, 'Working folder').fill('C:\\src');
    preview.answers.push('C:\\src\\shop');
    await editor(page).getByRole('button', { name: 'Choose folder' }).click();
    await expect.poll(() => field(page, 'Working folder').inputValue()).toBe('C:\\src\\shop');
    expect(preview.dialogs.at(-1)).toBe('Folder');
    await field(page, 'Group').fill('Dev');
    await editor(page).getByRole('radio', { name: 'Color #f472b6' }).click();
    await screenshot(page, 'editor');
    await editor(page).getByText('Keep alive', { exact: true }).click();
    await editor(page).getByText('Open in terminal', { exact: true }).click();
    await editor(page).getByText('Restart after sleep or network change', { exact: true }).click();
    await editor(page).getByRole('button', { name: 'Environment & notes' }).click();
    await field(page, 'Environment variables').fill('PORT=3000');
    await field(page, 'Notes').fill('<i>front</i> end');
    await screenshot(page, 'editor-more');
    // Enter in the name field saves without running.
    await field(page, 'Name').press('Enter');
    await expect.poll(() => editor(page).count()).toBe(0);
    await expect.poll(() => toasts(page)).toContain('Added “Storefront”');

    const [saved] = await storedCommands(page);
    expect(saved).toMatchObject({
      name: 'Storefront',
      command: 'npm run dev',
      shell: 'powershell',
      cwd: 'C:\\src\\shop',
      group: 'Dev',
      color: '#f472b6',
      env: 'PORT=3000',
      notes: '<i>front</i> end',
      autoRestart: true,
      runOnStartup: false,
      inTerminal: true,
      restartOnResume: true,
    });
    expect(saved!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    // The next new command takes sky, the first colour not used yet.
    await page.keyboard.press('Control+n');
    await editor(page).locator('h1').waitFor();
    expect(await editor(page).getByRole('radio', { name: 'Color #2dd4bf' }).getAttribute('aria-checked')).toBe('true');
    await preview.close();
  });

  it('saves and runs with Ctrl+Enter, then shows the running command', async () => {
    const { page, close } = await openPreview(browser);
    await card(page, 'Orders API').waitFor();
    await page.keyboard.press('Control+n');
    await editor(page).locator('h1').waitFor();
    await page.keyboard.type('python manage.py runserver 8000');
    await page.keyboard.press('Control+Enter');
    await panel(page, 'app-command-detail').locator('.name', { hasText: 'python manage.py runserver' }).waitFor();
    await expect.poll(() => panel(page, 'app-command-detail').locator('.status').textContent()).toMatch(/^Running/);
    await expect.poll(() => editor(page).count()).toBe(0);
    await close();
  });

  it('edits a command: asks before discarding, saves with Ctrl+S, deletes after asking', async () => {
    const preview = await openPreview(browser);
    const { page } = preview;
    await card(page, 'Orders API').click();
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    await editor(page).locator('h1', { hasText: 'Edit command' }).waitFor();
    expect(await field(page, 'Name').inputValue()).toBe('Orders API');
    // Stored env opens the fold-out at once.
    expect(await field(page, 'Environment variables').inputValue()).toBe('ASPNETCORE_ENVIRONMENT=Development');
    expect(await editor(page).getByRole('button', { name: 'Save & run' }).count()).toBe(0);

    // A colour changed and changed back leaves the form clean: Escape closes without asking.
    await editor(page).getByRole('radio', { name: 'Color #f87171' }).click();
    await editor(page).getByRole('radio', { name: 'Color #c084fc' }).click();
    await page.keyboard.press('Escape');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(preview.dialogs).toEqual([]);
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    await editor(page).locator('h1', { hasText: 'Edit command' }).waitFor();
    await field(page, 'Name').fill('Orders service');
    preview.answers.push(false);
    await page.keyboard.press('Escape');
    await expect.poll(() => preview.dialogs).toEqual(['Discard your changes?']);
    expect(await field(page, 'Name').inputValue()).toBe('Orders service');

    await field(page, 'Name').press('Control+s');
    await expect.poll(() => editor(page).count()).toBe(0);
    await expect.poll(() => toasts(page)).toContain('Saved');
    // The detail panel below shows the change at once.
    await panel(page, 'app-command-detail').locator('.name', { hasText: 'Orders service' }).waitFor();

    // Ctrl+Enter in an existing command only saves.
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    await editor(page).locator('h1').waitFor();
    await field(page, 'Notes').fill('orders');
    await field(page, 'Notes').press('Control+Enter');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(await panel(page, 'app-command-detail').locator('.status').textContent()).toBe('Not started');

    // Delete from the editor: asks, then closes the editor and the detail panel.
    await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
    await editor(page).locator('h1').waitFor();
    await field(page, 'Name').fill('changed but deleted anyway');
    await editor(page).getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => preview.dialogs.at(-1)).toBe('Delete “Orders service”?');
    await expect.poll(() => page.locator('.panel:not(.leaving)').count()).toBe(0);
    expect(await cardNames(page)).not.toContain('Orders service');
    expect(preview.dialogs).toHaveLength(2);
    await preview.close();
  });

  it('edits the start order: refusals shown by their field, and the fields round-trip', async () => {
    const commands = [...stack(), stackDef('old', 'Old job', { group: '', startAfter: ['gone'] })];
    const { page, dialogs, close } = await openPreview(browser, { 'mock-commands': JSON.stringify(commands) });
    const stored = async (id: string) => (await storedCommands(page)).find((c) => c.id === id)!;
    const edit = async (name: string) => {
      await card(page, name).click();
      await panel(page, 'app-command-detail').getByRole('button', { name: 'Edit' }).click();
      await editor(page).locator('h1', { hasText: 'Edit command' }).waitFor();
    };
    const fold = () => editor(page).getByRole('button', { name: 'Start order' });
    const tick = (name: string) => editor(page).getByRole('checkbox', { name: new RegExp(`^${name}`) });
    const fieldError = () => editor(page).locator('.field-error');
    const back = async () => {
      await page.keyboard.press('Escape');
      await panel(page, 'app-command-detail').waitFor({ state: 'detached' });
    };

    // A command with a start order opens with the section unfolded and its values shown.
    await edit('Web');
    expect(await fold().getAttribute('aria-expanded')).toBe('true');
    expect(await editor(page).getByRole('radio', { name: 'Output line' }).getAttribute('aria-checked')).toBe('true');
    expect(await field(page, 'Output line pattern').inputValue()).toBe('^working');
    expect(await tick('Orders API').isChecked()).toBe(true);
    expect(await tick('Postgres').isChecked()).toBe(false);
    expect(await editor(page).locator('.checklist .check-name').allTextContents()).toEqual(['Postgres', 'Orders API', 'Old job']);
    // Unticked and ticked again, and another kind chosen and the first again: nothing to discard.
    await tick('Orders API').uncheck();
    await tick('Orders API').check();
    await editor(page).getByRole('radio', { name: 'None' }).click();
    await editor(page).getByRole('radio', { name: 'Output line' }).click();
    expect(await field(page, 'Output line pattern').inputValue()).toBe('^working');
    await page.keyboard.press('Escape');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(dialogs).toEqual([]);
    await back();

    // Postgres after Web closes a cycle: refused, shown under "Start after", the editor stays.
    await edit('Postgres');
    expect(await fold().getAttribute('aria-expanded')).toBe('false');
    await fold().click();
    await tick('Web').check();
    await page.keyboard.press('Control+s');
    await expect.poll(() => fieldError().textContent()).toBe('Start order has a cycle: Postgres → Web → Orders API → Postgres');
    expect(await editor(page).locator('.field', { hasText: 'Start after' }).locator('.field-error').count()).toBe(1);
    await expect.poll(() => toasts(page)).toContain('Start order has a cycle: Postgres → Web → Orders API → Postgres');
    // Unticking takes the refusal away; a port out of range is refused under "Ready when".
    await tick('Web').uncheck();
    expect(await fieldError().count()).toBe(0);
    await editor(page).getByRole('radio', { name: 'Port' }).click();
    await field(page, 'Port').fill('70000');
    await page.keyboard.press('Control+s');
    const readyError = editor(page).locator('.field', { hasText: 'Ready when' }).locator('.field-error');
    await expect.poll(() => readyError.textContent()).toBe('Ready when: the port must be a number from 1 to 65535');
    expect(await field(page, 'Port').getAttribute('aria-invalid')).toBe('true');
    // The pattern is kept apart from the port: switching kinds keeps what was typed in each.
    await editor(page).getByRole('radio', { name: 'Output line' }).click();
    await field(page, 'Output line pattern').fill('(');
    await page.keyboard.press('Control+s');
    await expect.poll(() => readyError.textContent()).toMatch(/^Ready when: the output line pattern is not a valid regular expression \(.+\)$/);
    await editor(page).getByRole('radio', { name: 'Port' }).click();
    expect(await field(page, 'Port').inputValue()).toBe('70000');
    await field(page, 'Port').fill('5432');
    await page.keyboard.press('Control+s');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(await stored('db')).toMatchObject({ readyWhen: 'port:5432' });
    expect(await stored('db')).not.toHaveProperty('startAfter');
    await back();

    // Clearing both leaves both keys out.
    await edit('Orders API');
    expect(await field(page, 'Port').inputValue()).toBe('5080');
    await editor(page).getByRole('radio', { name: 'None' }).click();
    await tick('Postgres').uncheck();
    await page.keyboard.press('Control+s');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(Object.keys(await stored('api'))).not.toEqual(expect.arrayContaining(['readyWhen']));
    expect(await stored('api')).not.toHaveProperty('startAfter');
    await back();

    // An id that names no command is shown ticked, refused at the save, and can be unticked.
    await edit('Old job');
    expect(await tick('Unknown command').isChecked()).toBe(true);
    await page.keyboard.press('Control+s');
    await expect.poll(() => fieldError().textContent()).toBe('Unknown command in start order: gone');
    await screenshot(page, 'editor-start-order');
    await tick('Unknown command').uncheck();
    await page.keyboard.press('Control+s');
    await expect.poll(() => editor(page).count()).toBe(0);
    expect(await stored('old')).not.toHaveProperty('startAfter');
    await close();
  });
});
