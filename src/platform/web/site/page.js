'use strict';
// The page around the program: files chosen or dropped go to the emulated PC's drive, the
// program runs on them (page_run), and its side of the page presenter calls Module.page
// below to show pictures, console text and the files written. Keys typed while a run is on
// go to the emulated keyboard through the presenter's key table, and the browser does not
// act on the ones it takes.
//
// The address may give a key timeline and the clock, as ORNU_KEYS and a headless run do:
// index.html?keys=p%20Right%20Esc&clock=virtual.

function startPage(createOrnu) {
  const $ = id => document.getElementById(id);
  const screen = $('screen');
  const context = screen.getContext('2d');
  const statusLine = $('status');
  const consoleOut = $('console');
  const filesOut = $('files');
  const picker = $('picker');
  const drop = $('drop');
  const option = $('option');

  const address = new URLSearchParams(location.search);
  const timeline = address.get('keys');  // null: none, as without ORNU_KEYS
  const virtualClock = address.get('clock') === 'virtual';

  let ornu = null;         // the program's module, once loaded
  let run = null;          // the run in progress: the promise of its exit code
  let choiceNumber = 0;    // the latest choice of files; an older one still loading gives way
  let chosenFiles = [];
  let wakeUp = null;       // ends the program's wait at once
  let decoders = {};
  let links = [];          // the object URLs of the download links
  const held = new Set();  // the Shift keys held, by side
  const channel = new MessageChannel();
  let yielded = null;
  channel.port1.onmessage = () => yielded();

  const setStatus = text => { statusLine.textContent = text; };
  const megabytes = bytes => (bytes / (1 << 20)).toFixed(1) + ' MB';

  // The canvas shows the screen at a whole multiple of its size, at 4:3 (320x200 as 320x240),
  // the largest that fits the window, at least one.
  function fitScreen() {
    const width = screen.width, height = width * 3 / 4;
    const top = screen.getBoundingClientRect().top + window.scrollY;
    const roomWidth = document.documentElement.clientWidth - 32;
    const roomHeight = window.innerHeight - Math.min(top, window.innerHeight / 3) - 16;
    const scale = Math.max(1, Math.floor(Math.min(roomWidth / width, roomHeight / height)));
    screen.style.width = width * scale + 'px';
    screen.style.height = height * scale + 'px';
  }

  function note(text, kind) {
    const line = document.createElement('span');
    if (kind) line.className = kind;
    line.textContent = text;
    consoleOut.append(line);
    consoleOut.scrollTop = consoleOut.scrollHeight;
  }

  function wake() {
    if (wakeUp) wakeUp();
  }

  // What the program's side calls.
  const page = {
    show(at, width, height) {
      if (screen.width !== width || screen.height !== height) {
        screen.width = width;
        screen.height = height;
        fitScreen();
      }
      const pixels = new Uint8ClampedArray(ornu.HEAPU8.buffer, at, width * height * 4);
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (screen.dataset.firstPictureMs === undefined) {
        screen.dataset.firstPictureMs = (performance.now() - Number(screen.dataset.chosenAt))
            .toFixed(2);
      }
      screen.dataset.frames = Number(screen.dataset.frames || 0) + 1;
    },
    console(fd, bytes) {
      decoders[fd] = decoders[fd] || new TextDecoder();
      note(decoders[fd].decode(bytes, {stream: true}), fd === 2 ? 'err' : '');
    },
    // The program reads a key, the picture it shows on the canvas; a script that embeds or
    // tests the page may take it from the canvas as the event comes.
    keyRead(count) {
      screen.dataset.keyReads = count;
      setStatus('waiting for a key');
      screen.dispatchEvent(new CustomEvent('keyread', {detail: count}));
    },
    // A mode set replaces the picture on the canvas, which is the one it replaces.
    modeSet() {
      screen.dispatchEvent(new CustomEvent('modeset'));
    },
    title(text) {
      document.title = text;
    },
    fileOut(name, bytes, changed) {
      const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      links.push(url);
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.textContent = name;
      item.append(link, changed ? ' (changed in place)' : ' (written)');
      filesOut.append(item);
    },
    // The program waits up to `ms`, for a key or the next tick; a key ends it early.
    wait(ms) {
      return new Promise(resolve => {
        const timer = setTimeout(done, ms);
        function done() {
          clearTimeout(timer);
          wakeUp = null;
          resolve();
        }
        wakeUp = done;
      });
    },
    // Long work lets the page have its turn now and then; a message comes back at once,
    // where a timer would wait its minimum.
    yieldToPage() {
      return new Promise(resolve => {
        yielded = resolve;
        channel.port2.postMessage(0);
      });
    },
  };

  function resetOutputs(chosenAt) {
    consoleOut.textContent = '';
    decoders = {};
    filesOut.textContent = '';
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    document.title = 'Ornu';
    context.fillStyle = '#000';
    context.fillRect(0, 0, screen.width, screen.height);
    screen.dataset.chosenAt = chosenAt;
    delete screen.dataset.firstPictureMs;
    screen.dataset.frames = 0;
    screen.dataset.keyReads = 0;
  }

  // The files of a choice live in this folder of the program's file system, its current
  // one, where the files it writes go too.
  const folder = '/files';
  const fileLimit = 256 << 20;  // what the page holds of the files of one choice

  // Puts the files into the folder, emptied first; the files taken, or null when this
  // choice gave way to a newer one.
  async function loadFiles(files, number) {
    const fs = ornu.FS;
    for (const name of fs.readdir(folder)) {
      if (name !== '.' && name !== '..') fs.unlink(`${folder}/${name}`);
    }
    const taken = [];
    let total = 0;
    for (const file of files) {
      if (file.size > fileLimit - total) {
        note(`${file.name}: ${megabytes(file.size)} is more than this page can hold ` +
             `(${megabytes(fileLimit)} for all the files chosen at once); it is not shown.\n`,
             'err');
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (number !== choiceNumber) return null;
      fs.writeFile(`${folder}/${file.name}`, bytes);
      taken.push(file);
      total += file.size;
    }
    return taken;
  }

  async function sameBytes(file, bytes) {
    if (file.size !== bytes.length) return false;
    const before = new Uint8Array(await file.arrayBuffer());
    for (let k = 0; k < before.length; ++k) {
      if (before[k] !== bytes[k]) return false;
    }
    return true;
  }

  // The files the runs wrote, and the chosen ones they changed in place, for download.
  async function handOutFiles(taken, number) {
    const fs = ornu.FS;
    const given = new Map(taken.map(file => [file.name, file]));
    // Taken at once: a newer choice may empty the folder while the comparisons wait.
    const found = fs.readdir(folder).sort()
        .filter(name => name !== '.' && name !== '..' && fs.isFile(fs.stat(`${folder}/${name}`).mode))
        .map(name => [name, fs.readFile(`${folder}/${name}`)]);
    for (const [name, bytes] of found) {
      const original = given.get(name);
      if (original && await sameBytes(original, bytes)) continue;
      if (number !== choiceNumber) return;
      page.fileOut(name, bytes, original !== undefined);
    }
  }

  // A new choice of files: the run in progress ends first, then these are shown in turn.
  async function start(files) {
    if (!ornu) return;
    const chosenAt = performance.now();
    const number = ++choiceNumber;
    chosenFiles = files;
    if (run) {
      ornu._page_abandon();
      wake();
      await run.catch(() => {});
      if (number !== choiceNumber) return;
      run = null;
    }
    resetOutputs(chosenAt);
    setStatus('loading');
    const taken = await loadFiles(files, number);
    if (taken === null) return;
    if (files.length > 0 && taken.length === 0) {
      setStatus('refused');
      return;
    }
    for (const file of taken) ornu.ccall('page_input', null, ['string'], [file.name]);
    setStatus('running');
    screen.focus({preventScroll: true});
    run = ornu.ccall('page_run', 'number', ['string', 'string', 'number'],
                     [option.value.trim(), timeline, virtualClock ? 1 : 0], {async: true});
    let code;
    try {
      code = await run;
    } catch (error) {
      setStatus('failed: ' + error);
    }
    if (number !== choiceNumber) return;
    run = null;
    if (code === undefined || code < 0) return;
    await handOutFiles(taken, number);
    if (number === choiceNumber) setStatus('exit ' + code);
  }

  // --- Keys -----------------------------------------------------------------------------

  function flagsOf(event) {
    const state = name => event.getModifierState && event.getModifierState(name);
    const altGraph = state('AltGraph');  // AltGr types the layout's characters: no Alt, no Ctrl
    if (!event.shiftKey) held.clear();
    let flags = 0;
    if (held.has('ShiftRight')) flags |= 0x01;
    if (held.has('ShiftLeft') || (event.shiftKey && !held.has('ShiftRight'))) flags |= 0x02;
    if (event.ctrlKey && !altGraph) flags |= 0x04;
    if (event.altKey && !altGraph) flags |= 0x08;
    if (state('NumLock')) flags |= 0x20;
    if (state('CapsLock')) flags |= 0x40;
    return flags;
  }

  function trackShift(event, down) {
    if (event.code !== 'ShiftLeft' && event.code !== 'ShiftRight') return;
    if (down) {
      held.add(event.code);
    } else {
      held.delete(event.code);
    }
  }

  // The key's code name and text go to the key buffer; true when the keyboard took it.
  function sendKey(event) {
    const buffer = ornu._page_key_buffer();
    const heap = ornu.HEAPU8;
    const code = event.code.length < 32 && /^[\x20-\x7e]*$/.test(event.code) ? event.code : '';
    for (let k = 0; k < code.length; ++k) heap[buffer + k] = code.charCodeAt(k);
    heap[buffer + code.length] = 0;
    const characters = [...event.key];
    const text = characters.length === 1 ? characters[0] : '';
    const written = new TextEncoder().encodeInto(text, heap.subarray(buffer + 32, buffer + 63));
    heap[buffer + 32 + written.written] = 0;
    const layoutChar = text ? text.toLowerCase().codePointAt(0) : 0;
    return ornu._page_key_down(layoutChar, flagsOf(event)) !== 0;
  }

  document.addEventListener('keydown', event => {
    if (!run || event.target === option || event.isComposing) return;
    trackShift(event, true);
    if (sendKey(event)) {
      event.preventDefault();
      setStatus('running');
      wake();
    }
  });
  document.addEventListener('keyup', event => {
    if (!run) return;
    trackShift(event, false);
    ornu._page_key_flags(flagsOf(event));
  });
  window.addEventListener('blur', () => {
    held.clear();
    if (run) ornu._page_key_flags(0);
  });

  // --- Choosing files -------------------------------------------------------------------

  picker.addEventListener('change', () => start([...picker.files]));
  $('choice').addEventListener('submit', event => {
    event.preventDefault();
    start(chosenFiles);
  });
  // Files dropped anywhere on the page are chosen: a browser would otherwise open them in
  // place of the page.
  for (const kind of ['dragenter', 'dragover']) {
    document.addEventListener(kind, event => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', event => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', event => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files.length > 0) start([...event.dataTransfer.files]);
  });
  window.addEventListener('resize', fitScreen);
  fitScreen();

  setStatus('loading');
  // What the host itself prints (a setting it cannot use) goes to the console too.
  const print = (text, kind) => note(text + '\n', kind);
  createOrnu({page, print, printErr: text => print(text, 'err')}).then(module => {
    ornu = module;
    ornu.FS.mkdir(folder);
    ornu.FS.chdir(folder);
    setStatus('ready');
  }, error => setStatus('failed: ' + error));
}
