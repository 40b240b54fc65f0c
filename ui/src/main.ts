// Entry point: global styles, then the frame, which applies the theme and starts the store.
import './theme/global.css';
import { baseStyles } from './theme/shared-styles.js';
import './frame/app-root.js';

// The rules every shadow root adopts serve the page itself too, so they are written once.
if (baseStyles.styleSheet) document.adoptedStyleSheets = [...document.adoptedStyleSheets, baseStyles.styleSheet];
