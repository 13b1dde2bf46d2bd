// Runs before the game (emscripten --pre-js): the saved-data folder /data mounted on
// IndexedDB and loaded, behind the tab lock, so that only one tab of the game saves. A
// second tab (or a browser that refuses storage) plays with saves in memory and
// Module.tlSaves.refused says why. Module.tlSaves.sync() copies /data to IndexedDB: one
// copy at a time, and a change during a copy is copied after it.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  var saves = {refused: '', mounted: false, busy: false, again: false, copies: 0, failures: 0};
  Module.tlSaves = saves;
  FS.mkdir('/data');
  addRunDependency('tl-saves');
  var ready = function(why) {
    saves.refused = why;
    removeRunDependency('tl-saves');
  };
  var mount = function() {
    FS.mount(IDBFS, {}, '/data');
    FS.syncfs(true, function(err) {
      if (err) return ready('the browser refuses storage (' + err + ')');
      saves.mounted = true;
      ready('');
    });
  };
  saves.sync = function() {
    if (!saves.mounted) return;
    if (saves.busy) {
      saves.again = true;
      return;
    }
    saves.busy = true;
    FS.syncfs(false, function(err) {
      saves.busy = false;
      if (err) {
        if (saves.failures++ === 0) console.error('[error] Saves: cannot write to IndexedDB: ' + err);
      } else {
        saves.copies++;
      }
      if (saves.again) {
        saves.again = false;
        saves.sync();
      }
    });
  };
  if (typeof indexedDB === 'undefined') return ready('this browser keeps no saved data');
  if (!navigator.locks || !navigator.locks.request) return mount();
  navigator.locks.request('turbolanes-saves', {ifAvailable: true}, function(lock) {
    if (!lock) return ready('the game is open in another tab');
    mount();
    return new Promise(function() {});  // held while this page lives
  });
});
