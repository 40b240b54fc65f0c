import { css } from 'lit';
import { sharedStyles } from '../theme/shared-styles.js';
import { panelStyles } from '../base/panel-styles.js';

/** Text areas grow with their content up to this height (px), then scroll. */
export const TEXTAREA_MAX = 200;

/** The editor: form fields, the segmented shell choice, swatches, switches and the footer. */
export const editorStyles = [
  sharedStyles,
  panelStyles,
  css`
    form {
      flex: 1;
      min-height: 0;
      display: flex;
      flex-direction: column;
    }
    .fields {
      flex: 1;
      min-height: 0;
      overflow: auto;
      display: flex;
      flex-direction: column;
      gap: 13px;
      padding: 2px 12px 16px;
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 5px;
      min-width: 0;
    }
    .label {
      font-size: 10.5px;
      font-weight: 650;
      letter-spacing: 0.07em;
      text-transform: uppercase;
      color: rgb(var(--ink-500));
    }
    input[type='text'],
    textarea {
      box-sizing: border-box;
      width: 100%;
      padding: 7px 10px;
      border-radius: 9px;
      border: 1px solid rgb(var(--fg) / 8%);
      background: rgb(var(--zinc-900) / 85%);
      font: inherit;
      font-size: 12.5px;
      color: rgb(var(--zinc-100));
      outline: none;
      transition:
        border-color 0.15s,
        box-shadow 0.15s;
    }
    input[type='text']:focus,
    textarea:focus {
      border-color: color-mix(in srgb, var(--c) 60%, transparent);
      box-shadow: 0 0 0 3px color-mix(in srgb, var(--c) 14%, transparent);
    }
    ::placeholder {
      color: rgb(var(--ink-600));
    }
    .mono {
      font-family: var(--font-mono);
      font-size: 11.5px;
    }
    textarea {
      resize: none;
      line-height: 1.5;
      max-height: ${TEXTAREA_MAX}px;
      overflow-y: auto;
    }
    textarea.command {
      overflow-wrap: anywhere;
      word-break: break-all;
    }
    .hint {
      font-size: 11px;
      color: rgb(var(--ink-600));
    }
    .row {
      display: flex;
      gap: 6px;
    }
    .segmented {
      display: flex;
      padding: 2px;
      border-radius: 9px;
      background: rgb(var(--zinc-900) / 85%);
      border: 1px solid rgb(var(--fg) / 8%);
    }
    .segmented button {
      flex: 1;
      height: 26px;
      border-radius: 7px;
      border: none;
      background: transparent;
      font-size: 12px;
      font-weight: 550;
      color: rgb(var(--ink-400));
      position: relative;
    }
    .segmented button[aria-checked='true'] {
      color: rgb(var(--zinc-50));
      background: rgb(var(--zinc-700) / 75%);
      box-shadow: 0 1px 3px rgb(0 0 0 / calc(var(--shadow-alpha) * 0.6));
    }
    .segmented button[aria-checked='true']::after {
      content: '';
      position: absolute;
      left: 30%;
      right: 30%;
      bottom: 2px;
      height: 1.5px;
      border-radius: 1px;
      background: var(--c);
    }
    .swatches {
      display: flex;
      flex-wrap: wrap;
      gap: 8px;
    }
    .swatch {
      width: 20px;
      height: 20px;
      border-radius: 50%;
      border: none;
      padding: 0;
      transition: transform 0.3s var(--ease-bounce);
    }
    .swatch:hover {
      transform: scale(1.15);
    }
    .swatch[aria-checked='true'] {
      box-shadow:
        0 0 0 2px rgb(var(--zinc-950)),
        0 0 0 4px var(--swatch);
    }
    .switches {
      display: flex;
      flex-direction: column;
      gap: 2px;
      padding: 4px;
      border-radius: 11px;
      background: rgb(var(--zinc-900) / 60%);
    }
    .switch {
      display: flex;
      align-items: center;
      gap: 10px;
      padding: 7px 8px;
      border-radius: 8px;
      cursor: pointer;
    }
    .switch:hover {
      background: rgb(var(--fg) / 3%);
    }
    .switch input {
      position: absolute;
      opacity: 0;
      width: 1px;
      height: 1px;
      margin: 0;
    }
    .pill-switch {
      flex: none;
      position: relative;
      width: 30px;
      height: 18px;
      border-radius: 9px;
      background: rgb(var(--zinc-700));
      transition: background-color 0.2s;
    }
    .pill-switch::after {
      content: '';
      position: absolute;
      top: 2px;
      left: 2px;
      width: 14px;
      height: 14px;
      border-radius: 50%;
      background: rgb(var(--zinc-200));
      transition:
        transform 0.35s var(--ease-bounce),
        background-color 0.2s;
    }
    .switch input:checked + .pill-switch {
      background: var(--c);
    }
    .switch input:checked + .pill-switch::after {
      background: #fff;
      transform: translateX(12px);
    }
    .switch input:focus-visible + .pill-switch {
      outline: 2px solid var(--accent);
      outline-offset: 2px;
    }
    .switch-title {
      font-size: 12.5px;
      font-weight: 600;
      color: rgb(var(--zinc-100));
    }
    .switch-text {
      font-size: 11px;
      color: rgb(var(--ink-500));
    }
    .fold {
      display: inline-flex;
      align-items: center;
      gap: 6px;
      align-self: flex-start;
      border: none;
      background: none;
      padding: 2px 0;
      font-size: 12px;
      font-weight: 600;
      color: rgb(var(--ink-400));
    }
    .fold .chevron {
      display: inline-flex;
      transition: transform 0.25s var(--ease-out-expo);
    }
    .fold[aria-expanded='true'] .chevron {
      transform: rotate(90deg);
    }
    .more {
      display: flex;
      flex-direction: column;
      gap: 13px;
      margin-top: -3px;
    }
    .field-error {
      font-size: 11px;
      color: var(--err-text);
    }
    input[aria-invalid='true'],
    .checklist[aria-invalid='true'] {
      border-color: color-mix(in srgb, var(--err) 55%, transparent);
    }
    .checklist {
      display: flex;
      flex-direction: column;
      gap: 1px;
      padding: 3px;
      max-height: 180px;
      overflow-y: auto;
      border-radius: 9px;
      border: 1px solid transparent;
      background: rgb(var(--zinc-900) / 60%);
    }
    .check {
      display: flex;
      align-items: center;
      gap: 8px;
      min-width: 0;
      padding: 5px 7px;
      border-radius: 7px;
      font-size: 12.5px;
      color: rgb(var(--zinc-100));
      cursor: pointer;
    }
    .check:hover {
      background: rgb(var(--fg) / 3%);
    }
    .check input {
      flex: none;
      margin: 0;
      accent-color: var(--c);
    }
    .check-name {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .check-group {
      margin-left: auto;
      flex: none;
      font-size: 11px;
      color: rgb(var(--ink-500));
    }
    .footer {
      flex: none;
      display: flex;
      align-items: center;
      gap: 6px;
      padding: 10px 12px;
      border-top: 1px solid rgb(var(--fg) / 6%);
    }
    .flex {
      flex: 1;
    }
  `,
];
