// Entry point: registers the frame; the frame starts the store.
import './frame/app-root.js';
