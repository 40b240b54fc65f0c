// Entry point: global styles, then the frame, which applies the theme and starts the store.
import './theme/global.css';
import './frame/app-root.js';
