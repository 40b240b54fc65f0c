import { describe, expect, it } from 'vitest';
import { commandPreview, iconFor, initialsOf, programName, splitCommandLine, suggestName } from './command-text.js';

describe('splitCommandLine', () => {
  it.each([
    ['"C:\\Program Files\\tool.exe" --flag ""', ['C:\\Program Files\\tool.exe', '--flag', '']],
    ['a  b\tc', ['a', 'b', 'c']],
    ["say 'it \"is\" so'", ['say', 'it "is" so']],
    ['pre"fix suf"fix', ['prefix suffix']],
    ['"unclosed quote runs', ['unclosed quote runs']],
    ['back\\slash \\"x', ['back\\slash', '\\x']],
    ['', []],
    ['   ', []],
    ["''", ['']],
  ])('%j', (line, words) => {
    expect(splitCommandLine(line)).toEqual(words);
  });
});

describe('programName and iconFor', () => {
  it.each([
    ['C:\\Windows\\System32\\OpenSSH\\ssh.exe -NT host', 'ssh', 'tunnel'],
    ['Docker.EXE ps', 'docker', 'box'],
    ['myscript.ps1', 'myscript', undefined],
    ['/usr/bin/kubectl get pods', 'kubectl', 'wheel'],
    ['  npm run dev\nnpm test', 'npm', 'hexagon'],
    ['python3 -m http.server', 'python3', 'code'],
    ['gh pr list', 'gh', 'branch'],
    ['pwsh -File x.ps1', 'pwsh', 'terminal'],
    ['tool.exe.exe', 'tool.exe', undefined],
    ['', '', undefined],
    ['""', '', undefined],
  ])('%j', (command, program, icon) => {
    expect(programName(command)).toBe(program);
    expect(iconFor(command)).toBe(icon);
  });
});

describe('initialsOf', () => {
  it.each([
    ['k8s tunnel', 'KT'],
    ['2fa relay', 'R'],
    ['123', '1'],
    ['', '?'],
    ['   ', '?'],
    ['web-dev_server', 'WD'],
    ['api.gateway:prod/eu', 'AG'],
    ['élan vital', 'ÉV'],
    ['ünïcode', 'Ü'],
    ['日本 サーバ', '日サ'],
    ['  #1 build  ', 'B'],
    ['#1 #2', '#'],
  ])('%j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe('commandPreview', () => {
  it.each([
    ['C:\\tools\\app.exe --port 80', 'app --port 80'],
    ['cd web\nnpm start', 'cd web  ↵  npm start'],
    ['cd web  \r\n   npm start', 'cd web  ↵  npm start'],
    ['docker run ^\n   -it alpine', 'docker run -it alpine'],
    ['docker run `\r\n  -it alpine', 'docker run -it alpine'],
    ['ls \\\nfoo', 'ls foo'],
    ['"C:\\Program Files\\Tool\\Tool.EXE" -x', 'Tool -x'],
    ['/usr/local/bin/Run.sh now', 'Run.sh now'],
    ['  spaced  ', 'spaced'],
    ['', ''],
  ])('%j', (command, preview) => {
    expect(commandPreview(command)).toBe(preview);
  });
});

describe('suggestName', () => {
  it.each([
    ['ssh -NT -L 8080:localhost:80 bastion', 'Tunnel :8080 → localhost:80'],
    ['ssh -NT -R 127.0.0.1:8443:intranet:443 bastion', 'Reverse tunnel :8443 → intranet:443'],
    ['ssh -D 1080 bastion', 'SOCKS proxy :1080'],
    ['ssh -D1080 bastion', 'SOCKS proxy :1080'],
    ['ssh -i key.pem -p 2222 bastion', 'ssh bastion'],
    ['ssh -L8080:db:5432 -R 1:2:3 host', 'Tunnel :8080 → db:5432'],
    ['ssh -L 8080 bastion', 'ssh bastion'],
    ['ssh -N', 'ssh'],
    ['C:\\Windows\\System32\\OpenSSH\\ssh.exe -R 9000:localhost:9000 me@box', 'Reverse tunnel :9000 → localhost:9000'],
    ['kubectl port-forward -n data svc/postgres 5432:5432', 'port-forward data svc/postgres 5432:5432'],
    ['kubectl get pods -w', 'kubectl get pods'],
    ['dotnet watch run --project src/Api', 'dotnet watch run'],
    ['docker compose up -d', 'compose up'],
    ['docker compose -f dev.yml up --build', 'compose dev.yml up'],
    ['python manage.py runserver 8000', 'python manage.py runserver'],
    ['node C:\\srv\\bin\\server.cmd --port 3000', 'node server'],
    ['npm run dev\nnpm test', 'npm run dev'],
    ['Make build', 'make build'],
    ['tool ' + 'x'.repeat(60), ('tool ' + 'x'.repeat(60)).slice(0, 48)],
    ['   \n  ', ''],
    ['', ''],
  ])('%j', (command, name) => {
    expect(suggestName(command)).toBe(name);
  });
});
