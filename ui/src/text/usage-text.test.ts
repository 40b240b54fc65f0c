import { describe, expect, it } from 'vitest';
import type { ListeningPort } from '../base/records.js';
import { cardPort, formatCpu, formatMemory, portChips, portText, portUrl, usageText } from './usage-text.js';

const MB = 1024 * 1024;
const tcp = (address: string, port: number): ListeningPort => ({ proto: 'tcp', address, port });
const udp = (address: string, port: number): ListeningPort => ({ proto: 'udp', address, port });

describe('usage figures', () => {
  it.each([
    [0, '0.0% CPU'],
    [3.24, '3.2% CPU'],
    [9.94, '9.9% CPU'],
    [9.96, '10% CPU'],
    [45.4, '45% CPU'],
    [197.6, '198% CPU'],
    [-1, '0.0% CPU'],
  ])('cpu %d', (cpu, text) => {
    expect(formatCpu(cpu)).toBe(text);
  });

  it.each([
    [0, '0.0 MB'],
    [0.4 * MB, '0.4 MB'],
    [3.45 * MB, '3.5 MB'],
    [148 * MB, '148 MB'],
    [1000 * MB, '1.0 GB'],
    [1.24 * 1024 * MB, '1.2 GB'],
    [12.6 * 1024 * MB, '13 GB'],
  ])('memory %d', (bytes, text) => {
    expect(formatMemory(bytes)).toBe(text);
  });

  it('reads as one row, with the process count in words', () => {
    expect(usageText({ id: 'a', cpu: 3.2, memory: 148 * MB, processes: 4, ports: [] })).toBe(
      '3.2% CPU · 148 MB · 4 processes',
    );
    expect(usageText({ id: 'a', cpu: 0, memory: 0.5 * MB, processes: 1, ports: [] })).toBe('0.0% CPU · 0.5 MB · 1 process');
  });
});

describe('ports', () => {
  it.each([
    [tcp('127.0.0.1', 5173), 'localhost:5173', 'http://localhost:5173/'],
    [tcp('0.0.0.0', 8080), 'localhost:8080', 'http://localhost:8080/'],
    [tcp('::', 3000), 'localhost:3000', 'http://localhost:3000/'],
    [tcp('::1', 4200), 'localhost:4200', 'http://localhost:4200/'],
    [tcp('192.168.1.4', 8080), '192.168.1.4:8080', null],
    [tcp('fe80::1', 80), '[fe80::1]:80', null],
    [tcp('127.0.0.1', 5432), 'localhost:5432', null],
    [udp('0.0.0.0', 5353), 'localhost:5353 (udp)', null],
  ])('%o', (port, text, url) => {
    expect(portText(port)).toBe(text);
    expect(portUrl(port)).toBe(url);
  });

  it('shows a port once when it listens on several local addresses', () => {
    const ports = [tcp('0.0.0.0', 5173), tcp('::', 5173), udp('::', 5173), tcp('10.0.0.2', 5173)];
    expect(portChips(ports).map(portText)).toEqual(['localhost:5173', 'localhost:5173 (udp)', '10.0.0.2:5173']);
  });

  it('gives the card the first TCP port', () => {
    expect(cardPort([udp('::', 5353), tcp('::', 8080), tcp('::', 9090)])).toBe(':8080');
    expect(cardPort([udp('::', 5353)])).toBe(':5353');
    expect(cardPort([])).toBe('');
  });
});
