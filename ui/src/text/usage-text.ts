// What a running command uses, as a person reads it, and the ports it listens on: chip texts,
// the card's port, and which ports can be opened in a browser. Pure functions of their inputs.
import type { CommandUsage, ListeningPort } from '../base/records.js';

const MB = 1024 * 1024;
const GB = 1024 * MB;

/** "3.2% CPU", "45% CPU": one decimal below 10 %, whole numbers from there. */
export function formatCpu(percent: number): string {
  const p = Math.max(0, percent);
  return `${p < 9.95 ? p.toFixed(1) : Math.round(p)}% CPU`;
}

/** "0.4 MB", "148 MB", "1.2 GB": at least two significant digits, one decimal below 10. */
export function formatMemory(bytes: number): string {
  const [value, unit] = bytes >= 999.5 * MB ? [bytes / GB, 'GB'] : [bytes / MB, 'MB'];
  return `${value < 9.95 ? value.toFixed(1) : Math.round(value)} ${unit}`;
}

/** "3.2% CPU · 148 MB · 4 processes". */
export function usageText(usage: CommandUsage): string {
  const n = usage.processes;
  return `${formatCpu(usage.cpu)} · ${formatMemory(usage.memory)} · ${n} ${n === 1 ? 'process' : 'processes'}`;
}

/** Addresses reachable as localhost: loopback and the any-addresses of IPv4 and IPv6. */
export function isLocalAddress(address: string): boolean {
  return address === '0.0.0.0' || address === '::' || address === '::1' || address.startsWith('127.');
}

/** "localhost:5173", "192.168.1.4:8080", "[fe80::1]:80"; UDP ports add " (udp)". */
export function portText(port: ListeningPort): string {
  const host = isLocalAddress(port.address) ? 'localhost' : port.address.includes(':') ? `[${port.address}]` : port.address;
  return `${host}:${port.port}${port.proto === 'udp' ? ' (udp)' : ''}`;
}

/** One chip per distinct text (a server on 0.0.0.0 and :: reads once), in the core's order. */
export function portChips(ports: readonly ListeningPort[]): ListeningPort[] {
  const seen = new Set<string>();
  return ports.filter((p) => {
    const text = portText(p);
    if (seen.has(text)) return false;
    seen.add(text);
    return true;
  });
}

// Well-known ports of services that do not speak HTTP; a chip on one of them opens nothing.
const NOT_HTTP = new Set([
  21, 22, 23, 25, 53, 110, 143, 389, 445, 465, 587, 993, 995, 1433, 1521, 2049, 3306, 3389, 5432, 5672, 5900, 6379,
  9042, 9092, 11211, 27017,
]);

/** The page a chip opens: http://localhost:{port}/ for a TCP port on a local address, else null. */
export function portUrl(port: ListeningPort): string | null {
  if (port.proto !== 'tcp' || !isLocalAddress(port.address) || NOT_HTTP.has(port.port)) return null;
  return `http://localhost:${port.port}/`;
}

/** The card's port: ":5173" for the first one (TCP before UDP), or '' without any. */
export function cardPort(ports: readonly ListeningPort[]): string {
  const first = ports.find((p) => p.proto === 'tcp') ?? ports[0];
  return first ? `:${first.port}` : '';
}
