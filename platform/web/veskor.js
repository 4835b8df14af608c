// VESKOR's web platform: the page's side of the WebAssembly core. It shows the 80x25
// screen as text, turns key events (and clicks on list rows) into the PC keys the core
// reads, and serves the core's DOS file requests from the picked file's bytes. Each run
// is a fresh instance of the module, so nothing carries over from one driver to the next.
'use strict';

(() => {
  // The constants the page shares with the core, written from its C++ headers by the
  // build: the screen's size, the keys, the DOS result codes, the size limit, and the code
  // page 437 glyph of every character code (0 and 255 show as blanks).
  const CORE = JSON.parse(document.getElementById('veskor-constants').textContent);
  const ROWS = CORE.screen.rows;
  const COLUMNS = CORE.screen.columns;
  const GLYPHS = CORE.glyphs;

  // Keys that the BIOS delivers as character code 0 and a scan code, by the browser's names.
  const SCAN_CODES = CORE.scanCodes;
  // Esc's character code, which also comes first in every extended key.
  const EXTENDED = CORE.keys.escape;
  const extended = (key) => [EXTENDED, SCAN_CODES[key]];
  const UP = extended('ArrowUp');
  const DOWN = extended('ArrowDown');
  const ENTER = [CORE.keys.enter];
  const ESC = [EXTENDED];
  const BACKSPACE = [CORE.keys.backspace];
  // What the key wait returns when Ctrl-Break came instead of a key.
  const BREAK = CORE.keys.break;

  // DOS result codes for the browser's file errors, as the core classifies them.
  const FILE_NOT_FOUND = CORE.dosCodes.fileNotFound;
  const ACCESS_DENIED = CORE.dosCodes.accessDenied;
  const INVALID_HANDLE = CORE.dosCodes.invalidHandle;
  // The file layer's own code for a driver that is no longer the one loaded.
  const CHANGED_SINCE_LOAD = CORE.dosCodes.changedSinceLoad;
  const UNKNOWN_FAILURE = CORE.dosCodes.unknownHostError;
  const WRITE_PROTECTED = CORE.dosCodes.writeProtected;
  // What a disk answers where the image ends before the read does, as the host's does.
  const SECTOR_NOT_FOUND = CORE.dosCodes.sectorNotFound;
  function dosCodeFor(error) {
    switch (error && error.name) {
      case 'NotFoundError':
        return FILE_NOT_FOUND;
      case 'NotAllowedError':
      case 'SecurityError':
      case 'NotReadableError':
      case 'NoModificationAllowedError':
      case 'InvalidStateError':
      case 'AbortError':
        return ACCESS_DENIED;
      default:
        return UNKNOWN_FAILURE;
    }
  }

  // The most the core reads of a driver; one that fills it is reported as too large.
  const MAX_DRIVER_SIZE = CORE.maxDriverSize;

  const page = document.body;
  const screen = document.getElementById('screen');
  const backdrop = document.getElementById('backdrop');
  const fileInput = document.getElementById('file');
  const choiceInput = document.getElementById('choice');
  const again = document.getElementById('again');
  const allowSave = document.getElementById('allow-save');
  const status = document.getElementById('status');
  const driverList = document.getElementById('drivers');

  function say(text) {
    status.textContent = text;
  }

  const wasmText = document.getElementById('veskor-wasm').textContent.trim();
  const wasmBytes = Uint8Array.from(atob(wasmText), (c) => c.charCodeAt(0));
  const compiled = WebAssembly.compile(wasmBytes);
  // Marks for the browser's performance tools (and the benchmark): the module ready, a
  // file chosen, the list drawn, a key pressed, the run ended.
  compiled.then(() => performance.mark('veskor-ready'),
      (e) => say('This browser cannot run VESKOR\'s WebAssembly module: ' + e.message));
  function mark(name) {
    performance.clearMarks(name);
    performance.mark(name);
  }

  // A name as 8-bit characters for the core: ASCII as it is, other letters by their
  // code page 437 glyph, anything else as "?".
  function encodeText(text) {
    const bytes = [];
    for (const ch of text) {
      const code = ch.codePointAt(0);
      if (code >= 32 && code < 127) {
        bytes.push(code);
      } else {
        const glyph = GLYPHS.indexOf(ch, 128);
        bytes.push(glyph > 0 ? glyph : 63);
      }
    }
    return bytes;
  }

  function sameName(a, b) {
    if (a.length !== b.length) return false;
    const fold = (c) => (c >= 97 && c <= 122 ? c - 32 : c);
    return a.every((c, i) => fold(c) === fold(b[i]));
  }

  let beeper = null;
  function beep() {
    try {
      beeper = beeper || new AudioContext();
      const tone = beeper.createOscillator();
      tone.type = 'square';
      tone.frequency.value = 800;
      tone.connect(beeper.destination);
      tone.start();
      tone.stop(beeper.currentTime + 0.12);
    } catch (e) {
      // No sound here; the bell is only a courtesy.
    }
  }

  // Thrown by the exit import: it unwinds the core's call back to the run.
  class RunEnded {
    constructor(code) {
      this.code = code;
    }
  }

  // One run of the core on one driver: its screen, its key buffer, its open files.
  class Run {
    // A disk image's run has the image as its disk; the driver then names the file inside.
    constructor(driver, disk = null) {
      this.driver = driver;
      this.disk = disk;
      this.cells = new Uint16Array(ROWS * COLUMNS).fill(0x0720);
      this.cursorRow = 0;
      this.cursorColumn = 0;
      this.cursorVisible = true;
      this.keys = [];
      this.breakPending = false;
      this.waiter = null;
      this.handles = new Map();
      this.nextHandle = 5;
      this.ended = false;
      this.saved = null;
      this.waitedBefore = false;
      this.saving = false;
    }

    // A fresh instance of the module with words (arrays of 8-bit codes) in veskor_words.
    async instantiate(words) {
      const instance = await WebAssembly.instantiate(await compiled, { veskor: this.imports() });
      const x = instance.exports;
      this.exports = x;
      const buffer = new Uint8Array(x.memory.buffer, x.veskor_words(), x.veskor_words_capacity());
      let at = 0;
      for (const word of words) {
        const bytes = word.slice(0, buffer.length - at - 1);
        buffer.set(bytes, at);
        at += bytes.length;
        buffer[at++] = 0;
      }
    }

    // Calls an export to its end. When it stops in an import that waits, it is resumed
    // once that has its answer; returns what the export returned.
    async call(name, ...args) {
      const x = this.exports;
      let result = x[name](...args);
      while (x.asyncify_get_state() === 1) {
        x.asyncify_stop_unwind();
        this.answer = await this.pending;
        x.asyncify_start_rewind(this.asyncifyData);
        result = x[name](...args);
      }
      return result;
    }

    async start(words) {
      await this.instantiate(words);
      // The run's own instance opens the volume again: from what the search read just
      // before, or afresh after a choice among the image's drivers, since the image may
      // have changed since it was searched.
      if (this.disk && (await this.call('veskor_open_image', 0)) !== 1) {
        await this.finish(null);
        say(this.disk.file.name + ' no longer holds the FAT volume it was searched in. ' +
            'Nothing was saved.');
        return;
      }
      try {
        await this.call('veskor_run', words.length, this.disk ? 1 : 0);
        throw new Error('the run returned without an end');
      } catch (e) {
        if (e instanceof RunEnded) {
          await this.finish(e.code);
        } else {
          await this.finish(null);
          say('VESKOR stopped with an internal error: ' + e + '. Nothing more was saved.');
        }
      }
    }

    // An import that may wait: fn returns its answer, or a promise of it.
    suspending(fn) {
      return (...args) => {
        const x = this.exports;
        if (x.asyncify_get_state() === 2) {
          // Resuming: the import answers with what the promise gave.
          x.asyncify_stop_rewind();
          return this.answer;
        }
        const result = fn(...args);
        if (!(result instanceof Promise)) return result;
        this.pending = result;
        this.asyncifyData = x.veskor_asyncify_data();
        x.asyncify_start_unwind(this.asyncifyData);
        return 0;
      };
    }

    memory() {
      return new Uint8Array(this.exports.memory.buffer);
    }

    imports() {
      return {
        // The core names a cell by column, then row, each from 1; the page keeps its
        // cells and cursor from 0.
        put_cell: (column, row, character, attribute) => {
          this.cells[(row - 1) * COLUMNS + (column - 1)] = character | (attribute << 8);
        },
        place_cursor: (column, row) => {
          this.cursorRow = row - 1;
          this.cursorColumn = column - 1;
        },
        show_cursor: (visible) => {
          this.cursorVisible = visible !== 0;
        },
        beep,
        flush: () => this.draw(),
        key_waiting: () => (this.keys.length > 0 ? 1 : 0),
        next_key: this.suspending(() => this.nextKey()),
        break_pending: () => (this.breakPending ? 1 : 0),
        acknowledge_break: () => {
          this.breakPending = false;
          this.keys.length = 0;
        },
        exit: (code) => {
          throw new RunEnded(code);
        },
        open: (name, length) => this.open(name, length),
        open_for_save: this.suspending((name, length) => this.openForSave(name, length)),
        read: (handle, into, count) => this.read(handle, into, count),
        write: this.suspending((handle, from, count) => this.write(handle, from, count)),
        close: this.suspending((handle) => this.close(handle)),
        disk_size: () => this.disk.file.size,
        // A read of what is cached is answered at once, with no wait for the browser.
        disk_read: this.suspending((offset, into, count) => {
          const put = (bytes) => {
            if (typeof bytes === 'number') return bytes;
            this.memory().set(bytes, into);
            return 0;
          };
          const cached = this.disk.cached(offset, count);
          return cached !== null ? put(cached) : this.disk.read(offset, count).then(put);
        }),
        disk_read_afresh: () => this.disk.readAfresh(),
        disk_write: this.suspending((offset, from, count) =>
          this.disk.write(offset, this.memory().slice(from, from + count), this)),
        disk_flush: this.suspending(() => this.disk.flush(this)),
        found_driver: (...fields) => this.foundDriver(...fields),
        unreadable: (path, pathLength, damage, damageLength) => {
          // A line without a path (the search stopped, say) stands on its own.
          const name = decodeText(this.nameAt(path, pathLength));
          const what = damageLength > 0 ? decodeText(this.nameAt(damage, damageLength)) : '';
          this.unreadable.push(name && what ? name + ': ' + what : name || what);
        },
      };
    }

    // What a search of the image finds, in the order it finds it.
    foundDriver(path, pathLength, current, description, descriptionLength, card, cardLength) {
      this.found.push({
        path: this.nameAt(path, pathLength),
        current,
        description: decodeText(this.nameAt(description, descriptionLength)),
        card: decodeText(this.nameAt(card, cardLength)),
      });
    }

    // Keys.

    nextKey() {
      if (this.breakPending) return BREAK;
      if (this.keys.length > 0) return this.keys.shift();
      if (!this.waitedBefore) {
        mark('veskor-list-drawn');
        panToList();
      }
      this.waitedBefore = true;
      page.dataset.state = 'waiting';
      return new Promise((resolve) => {
        this.waiter = resolve;
      });
    }

    wake(value) {
      const waiter = this.waiter;
      this.waiter = null;
      page.dataset.state = 'running';
      waiter(value);
    }

    // An extended key goes in whole, so that the core sees its scan code waiting.
    press(codes) {
      if (this.ended) return;
      this.keys.push(...codes);
      if (this.waiter) this.wake(this.keys.shift());
    }

    pressBreak() {
      if (this.ended) return;
      this.breakPending = true;
      if (this.waiter) this.wake(BREAK);
    }

    waitingForKey() {
      return this.waiter !== null && this.keys.length === 0;
    }

    // Files: the picked file is the only one there is.

    nameAt(pointer, length) {
      return Array.from(this.memory().subarray(pointer, pointer + length));
    }

    addHandle(entry) {
      const handle = this.nextHandle++;
      this.handles.set(handle, entry);
      return handle;
    }

    open(name, length) {
      const driver = this.driver;
      if (!sameName(this.nameAt(name, length), driver.nameBytes)) return -FILE_NOT_FOUND;
      if (driver.readError) return -dosCodeFor(driver.readError);
      return this.addHandle({ reading: true, position: 0 });
    }

    read(handle, into, count) {
      const entry = this.handles.get(handle);
      if (!entry || !entry.reading) return -INVALID_HANDLE;
      const bytes = this.driver.bytes.subarray(entry.position, entry.position + count);
      this.memory().set(bytes, into);
      entry.position += bytes.length;
      return bytes.length;
    }

    async openForSave(name, length) {
      const driver = this.driver;
      if (!sameName(this.nameAt(name, length), driver.nameBytes)) return -FILE_NOT_FOUND;
      if (!driver.handle) return this.addHandle({ parts: [], length: 0 });
      this.saving = true;
      try {
        if (!(await this.mayWrite(driver.handle))) return -ACCESS_DENIED;
        // Only over the file as it was read, asked again now, after any wait for the
        // user. One that has gone is not made anew.
        if (!(await this.unchanged(driver))) return -CHANGED_SINCE_LOAD;
        // The driver is overwritten in place, never emptied first; the close cuts it.
        const writable = await driver.handle.createWritable({ keepExistingData: true });
        return this.addHandle({ writable, length: 0, size: driver.file.size });
      } catch (e) {
        return -dosCodeFor(e);
      }
    }

    // The file as it was read: still there, with the same time stamp, size and bytes. A
    // program that changes a file in place can put its time stamp back; not its bytes,
    // which cost a driver's length to read again.
    async unchanged(driver) {
      let now;
      try {
        now = await driver.handle.getFile();
      } catch (e) {
        if (e && e.name === 'NotFoundError') return false;
        throw e;
      }
      if (now.size !== driver.file.size || now.lastModified !== driver.file.lastModified) {
        return false;
      }
      const loaded = driver.bytes;
      const bytes = new Uint8Array(await now.slice(0, loaded.length).arrayBuffer());
      return bytes.length === loaded.length && bytes.every((byte, i) => byte === loaded[i]);
    }

    // The browser asks the user before a page may write to a file, and only just after
    // a click or a key; a save that comes later (a number given with the file) first
    // waits for the user's click on the page's Save button.
    async mayWrite(handle) {
      const mode = { mode: 'readwrite' };
      const state = await handle.queryPermission(mode);
      if (state !== 'prompt') return state === 'granted';
      if (navigator.userActivation && !navigator.userActivation.isActive) {
        allowSave.hidden = false;
        say('Click Save to let the browser write the new configuration to ' +
            this.driver.file.name + '.');
        await new Promise((resolve) => {
          allowSave.onclick = resolve;
        });
        allowSave.hidden = true;
      }
      return (await handle.requestPermission(mode)) === 'granted';
    }

    async write(handle, from, count) {
      const entry = this.handles.get(handle);
      if (!entry || entry.reading) return -INVALID_HANDLE;
      const data = this.memory().slice(from, from + count);
      if (!entry.writable) {
        entry.parts.push(data);
        entry.length += count;
        return count;
      }
      try {
        await entry.writable.write({ type: 'write', position: entry.length, data });
        entry.length += count;
        return count;
      } catch (e) {
        // A full disk: as DOS reports it, a write that transferred nothing.
        if (e && e.name === 'QuotaExceededError') return 0;
        return -dosCodeFor(e);
      }
    }

    async close(handle) {
      const entry = this.handles.get(handle);
      if (!entry) return -INVALID_HANDLE;
      this.handles.delete(handle);
      if (entry.reading) return 0;
      const name = this.driver.file.name;
      if (!entry.writable) {
        offerDownload(new Blob(entry.parts, { type: 'application/octet-stream' }), name);
        this.saved = offered('driver', name);
        return 0;
      }
      try {
        // Cut only what lies beyond the image; the driver keeps its length.
        if (entry.size > entry.length) await entry.writable.truncate(entry.length);
        await entry.writable.close();
        this.saved = 'Saved in place: ' + name + '.';
        return 0;
      } catch (e) {
        await entry.writable.abort().catch(() => {});
        return -dosCodeFor(e);
      }
    }

    async finish(code) {
      this.ended = true;
      this.saving = false;
      this.draw();
      mark('veskor-ended');
      // A save that the run did not finish leaves the file as it was.
      for (const entry of this.handles.values()) {
        if (entry.writable) await entry.writable.abort().catch(() => {});
      }
      if (this.disk) await this.disk.abandon();
      this.handles.clear();
      page.dataset.exitCode = code === null ? '' : String(code);
      page.dataset.state = 'ended';
      again.hidden = false;
      if (code === null) return;
      let text = this.saved || 'Nothing was saved.';
      // What the run met inside the image when a request failed there: its damage, or a
      // read that failed, which the screen can only name a DOS error class for.
      if (this.disk) {
        const memory = this.memory();
        const start = this.exports.veskor_image_fault();
        const fault = decodeText(Array.from(memory.subarray(start, memory.indexOf(0, start))));
        if (fault) text = this.disk.file.name + ': ' + fault + '. ' + text;
      }
      if (this.driver.readError) {
        text = 'The browser could not read ' + this.driver.file.name + ' (' +
            this.driver.readError.message + '). ' + text;
      }
      say(text + ' Open another driver to run VESKOR again.');
    }

    // The screen: one line of text per row, a span per run of one colour. The
    // backgrounds lie on a layer of their own underneath, whole cells on the same grid,
    // so that no row's background covers the descenders of the row above.
    draw() {
      const lines = document.createDocumentFragment();
      const backgrounds = document.createDocumentFragment();
      const cellAt = (row, column) => this.cells[row * COLUMNS + column];
      const cursorAt = (row, column) =>
        this.cursorVisible && row === this.cursorRow && column === this.cursorColumn;
      for (let row = 0; row < ROWS; ++row) {
        const line = document.createElement('span');
        line.className = 'row';
        for (let column = 0; column < COLUMNS;) {
          const foreground = cellAt(row, column) >> 8 & 0x8f;
          const isCursor = cursorAt(row, column);
          let text = '';
          do {
            text += GLYPHS[cellAt(row, column) & 0xff];
            ++column;
          } while (!isCursor && column < COLUMNS && !cursorAt(row, column) &&
                   (cellAt(row, column) >> 8 & 0x8f) === foreground);
          const cells = document.createElement('span');
          cells.className = 'f' + (foreground & 15) + (foreground & 0x80 ? ' blink' : '') +
              (isCursor ? ' cursor' : '');
          cells.textContent = text;
          line.append(cells);
        }
        lines.append(line);
        const shade = document.createElement('span');
        shade.className = 'row';
        for (let column = 0; column < COLUMNS;) {
          const background = cellAt(row, column) >> 12 & 7;
          const start = column;
          while (column < COLUMNS && (cellAt(row, column) >> 12 & 7) === background) ++column;
          const cells = document.createElement('span');
          cells.className = 'b' + background;
          cells.style.setProperty('--cells', String(column - start));
          cells.textContent = ' '.repeat(column - start);
          shade.append(cells);
        }
        backgrounds.append(shade);
        if (row < ROWS - 1) {
          lines.append('\n');
          backgrounds.append('\n');
        }
      }
      screen.replaceChildren(lines);
      backdrop.replaceChildren(backgrounds);
    }
  }

  // The screen on whole pixels. Every engine rounds text differently (WebKit puts each
  // line on a whole pixel and rounds advances up), so the cell is a whole number of
  // pixels in both directions, taken from the font as measured here, and the font's
  // size and spacing are set to fill exactly that cell.
  const display = document.getElementById('display');
  const probe = document.createElement('pre');
  probe.className = 'probe';
  probe.setAttribute('aria-hidden', 'true');
  // Box-drawing glyphs, which must join from cell to cell, over ten lines.
  probe.textContent = Array(10).fill('\u2550'.repeat(COLUMNS)).join('\n');
  display.append(probe);
  display.style.setProperty('--columns', String(COLUMNS));
  display.style.setProperty('--rows', String(ROWS));

  // The font's advance and line height, each per pixel of font size, at the size and
  // spacing given: the average over the probe's columns and ten lines.
  function measureFont(fontSize, letterSpacing) {
    probe.style.fontSize = fontSize + 'px';
    probe.style.letterSpacing = letterSpacing + 'px';
    const box = probe.getBoundingClientRect();
    return { advance: box.width / COLUMNS / fontSize, lineHeight: box.height / 10 / fontSize };
  }

  // A short window never makes the cell lower than MIN_CELL_HEIGHT; a narrow one (a
  // phone's) never makes it narrower than MIN_CELL_WIDTH, the least that stays legible:
  // the view then pans across the screen, to the list while it is up. A large window
  // makes the cell no wider than MAX_CELL_WIDTH.
  const MIN_CELL_HEIGHT = 11;
  const MIN_CELL_WIDTH = 7;
  const MAX_CELL_WIDTH = 24;
  // Room kept below the screen for the keys, the status and the buttons, and around it
  // for its focus ring.
  const ROOM_BELOW = 96;
  const FOCUS_RING = 2;

  function fitScreen() {
    const font = measureFont(100, 0);
    const style = getComputedStyle(page);
    const width = document.documentElement.clientWidth - parseFloat(style.paddingLeft) -
        parseFloat(style.paddingRight) - 2 * FOCUS_RING;
    const pad = document.getElementById('pad');
    const below = ROOM_BELOW + (getComputedStyle(pad).display === 'none' ? 0 : pad.offsetHeight);
    const top = display.getBoundingClientRect().top + window.scrollY;
    const height = Math.max(MIN_CELL_HEIGHT, Math.floor((innerHeight - top - below) / ROWS));
    // The cell's height follows from its width: the font size that makes the advance
    // the cell's width, and the whole pixels of the line at that size. The font's line
    // is then at most a pixel taller than the cell, so that the frame's lines join.
    const heightFor = (cellWidth) => Math.floor(cellWidth / font.advance * font.lineHeight);
    let cellWidth = Math.max(MIN_CELL_WIDTH, Math.min(MAX_CELL_WIDTH, Math.floor(width / COLUMNS)));
    while (cellWidth > 1 && heightFor(cellWidth) > height) --cellWidth;
    const cellHeight = heightFor(cellWidth);
    // A font a hair larger than the cell, spaced back to it, leaves no gap between glyphs.
    const fontSize = cellWidth / font.advance * 1.001;
    let spacing = 0;
    for (let tries = 0; tries < 3; ++tries) {
      const advance = measureFont(fontSize, spacing).advance * fontSize;
      if (Math.abs(advance - cellWidth) < 0.001) break;
      spacing += cellWidth - advance;
    }
    display.style.setProperty('--cell-width', cellWidth + 'px');
    display.style.setProperty('--cell-height', cellHeight + 'px');
    display.style.setProperty('--font-size', fontSize + 'px');
    display.style.setProperty('--letter-spacing', spacing + 'px');
  }

  // A screen wider than the view is panned to the list's frame (its left edge, with the
  // numbers and the descriptions, a column in from the view's edge), where the core
  // places it.
  const view = document.getElementById('view');
  function panToList() {
    const cellWidth = parseFloat(display.style.getPropertyValue('--cell-width'));
    view.scrollLeft = (run.exports.veskor_list_column() - 2) * cellWidth;
  }
  function refit() {
    fitScreen();
    if (run && !run.ended && run.waitedBefore) panToList();
  }
  fitScreen();
  // Measured again once every font the page uses is ready, in case one came late.
  if (document.fonts) document.fonts.ready.then(refit);
  window.addEventListener('resize', refit);
  matchMedia('(pointer: coarse)').addEventListener('change', refit);

  function decodeText(bytes) {
    return bytes.map((c) => GLYPHS[c]).join('');
  }

  // What the status says of a download: the name the page offered it under, which the
  // browser may change (Chromium saves a second IPX.COM as "IPX (1).COM").
  function offered(what, name) {
    return 'The reconfigured ' + what + ' is offered as a download named ' + name +
        '; the browser may save it under another name where its download folder holds one ' +
        'of that name already.';
  }

  function offerDownload(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.hidden = true;
    page.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // What the search and the load read of a chosen file, so that the browser reads each
  // piece of it once however often the core asks: in blocks (a driver is one), the latest
  // few hundred of them kept. Each trip to the browser costs far more than its bytes, so a
  // miss also reads the next few blocks (folders and a driver's clusters lie close
  // together). Along with the first read go, in parallel, the blocks at 1 MiB, where
  // today's partitioning tools start the first partition (older ones at sector 63, which
  // the first blocks hold), and the file's last block, where the search looks for a disk
  // container's footer.
  const CACHE_BLOCK = 65536;
  const CACHE_BLOCKS = 256;
  const READ_AHEAD = 2;
  const PARTITION_BLOCK = (1 << 20) / CACHE_BLOCK;
  class FileCache {
    constructor(file) {
      this.file = file;
      this.blocks = new Map();  // block number -> its bytes, the latest used last
      this.reading = Promise.resolve();  // the reads so far, one after the other
    }

    // Starts reading the file's first blocks, before anyone asks for them.
    start() {
      this.read(0, 1).catch(() => {});
    }

    // The count bytes at offset (fewer at the file's end), or null where a block of them
    // has not been read yet.
    peek(offset, count) {
      const first = Math.floor(offset / CACHE_BLOCK);
      const last = Math.floor((offset + Math.max(count, 1) - 1) / CACHE_BLOCK);
      const parts = [];
      for (let k = first; k <= last; ++k) {
        const block = this.blocks.get(k);
        if (block === undefined) return null;
        this.blocks.delete(k);
        this.blocks.set(k, block);
        parts.push(block);
        // A short block is the file's end: nothing after it belongs to these bytes.
        if (block.length < CACHE_BLOCK) break;
      }
      const start = offset - first * CACHE_BLOCK;
      if (parts.length === 1) return parts[0].subarray(start, start + count);
      const joined = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
      parts.reduce((at, part) => (joined.set(part, at), at + part.length), 0);
      return joined.subarray(start, start + count);
    }

    // Blocks from..to (not including to) in one read of the file.
    async fetch(from, to) {
      const bytes = new Uint8Array(
          await this.file.slice(from * CACHE_BLOCK, to * CACHE_BLOCK).arrayBuffer());
      // Past the end of a file that shrank since it was chosen, a block is empty.
      for (let k = from; k < to; ++k) {
        if (!this.blocks.has(k)) {
          this.blocks.set(k, bytes.subarray((k - from) * CACHE_BLOCK, (k - from + 1) * CACHE_BLOCK));
        }
      }
    }

    // The same as peek, once the blocks missing are read; a failed read is thrown.
    read(offset, count) {
      const done = this.reading.then(() => this.readMissing(offset, count));
      this.reading = done.catch(() => {});
      return done;
    }

    async readMissing(offset, count) {
      const first = Math.floor(offset / CACHE_BLOCK);
      const last = Math.floor((offset + Math.max(count, 1) - 1) / CACHE_BLOCK);
      const end = Math.max(1, Math.ceil(this.file.size / CACHE_BLOCK));
      let from = first;
      while (from <= last && this.blocks.has(from)) ++from;
      if (from <= last) {
        // Room for what comes: the blocks used longest ago go, but none of these.
        for (const k of this.blocks.keys()) {
          if (this.blocks.size <= CACHE_BLOCKS - READ_AHEAD - 1) break;
          if (k < first || k > last) this.blocks.delete(k);
        }
        const to = Math.min(end, Math.max(last + 1, from + READ_AHEAD));
        const reads = [this.fetch(from, to)];
        if (this.blocks.size === 0) {
          if (PARTITION_BLOCK >= to && PARTITION_BLOCK < end - 1) {
            reads.push(this.fetch(PARTITION_BLOCK, Math.min(end - 1, PARTITION_BLOCK + READ_AHEAD)));
          }
          if (end - 1 >= to) reads.push(this.fetch(end - 1, end));
        }
        await Promise.all(reads);
      }
      return this.peek(offset, count);
    }
  }

  // A disk image as the core's disk: read piece by piece from the File, never whole
  // (through the file's cache until the save begins, whose check must see the image as it
  // is then). The save's writes go in place where the browser hands out the file itself
  // (File System Access); otherwise they are kept, and the flush offers the whole image as
  // a download made of slices of the original around the changed bytes.
  class DiskImage {
    constructor(file, handle, cache = null) {
      this.file = file;
      this.handle = handle;
      this.cache = cache;
      this.refresh = false;
      this.changed = new Map();  // offset -> byte, for the download
      this.writable = null;
    }

    // From the save on: the file itself, and where the browser handed out the file (a
    // drop), the file as it is now, not as it was chosen (Chromium will not read a chosen
    // file that changed since).
    readAfresh() {
      this.cache = null;
      this.refresh = this.handle !== null;
    }

    // The image shrank since it was chosen where a read comes back short: what it held
    // there is gone.
    cached(offset, count) {
      const bytes = this.cache !== null ? this.cache.peek(offset, count) : null;
      return bytes === null || bytes.length === count ? bytes : SECTOR_NOT_FOUND;
    }

    async read(offset, count) {
      try {
        if (this.refresh) {
          this.refresh = false;
          this.file = await this.handle.getFile();
        }
        const bytes = this.cache !== null ? await this.cache.read(offset, count) :
          new Uint8Array(await this.file.slice(offset, offset + count).arrayBuffer());
        return bytes.length === count ? bytes : SECTOR_NOT_FOUND;
      } catch (e) {
        return dosCodeFor(e);
      }
    }

    async write(offset, data, run) {
      if (!this.handle) {
        data.forEach((byte, i) => this.changed.set(offset + i, byte));
        return 0;
      }
      run.saving = true;
      try {
        if (!this.writable) {
          if (!(await run.mayWrite(this.handle))) return WRITE_PROTECTED;
          // Only the bytes written change; the rest of the image stays as it is.
          this.writable = await this.handle.createWritable({ keepExistingData: true });
        }
        await this.writable.write({ type: 'write', position: offset, data });
        return 0;
      } catch (e) {
        return e && e.name === 'NotAllowedError' ? WRITE_PROTECTED : dosCodeFor(e);
      }
    }

    async flush(run) {
      const name = this.file.name;
      if (this.writable) {
        try {
          const writable = this.writable;
          this.writable = null;
          await writable.close();
          run.saved = 'Saved in place: ' + name + '.';
          return 0;
        } catch (e) {
          return dosCodeFor(e);
        }
      }
      if (this.changed.size === 0) return 0;
      const parts = [];
      let from = 0;
      for (const offset of [...this.changed.keys()].sort((a, b) => a - b)) {
        parts.push(this.file.slice(from, offset), new Uint8Array([this.changed.get(offset)]));
        from = offset + 1;
      }
      parts.push(this.file.slice(from));
      offerDownload(new Blob(parts, { type: 'application/octet-stream' }), name);
      run.saved = offered('image', name);
      return 0;
    }

    // A save the run did not finish leaves the image as it was.
    async abandon() {
      if (this.writable) await this.writable.abort().catch(() => {});
      this.writable = null;
    }
  }

  // Whether the file is a disk image, by what its first sectors hold (a FAT boot sector,
  // a partition table, another container's header), never by its name: null when it is
  // not. Gives the drivers found in it, or the line that says why there are none.
  async function searchImage(file, cache) {
    const search = new Run(null, new DiskImage(file, null, cache));
    search.found = [];
    search.unreadable = [];
    await search.instantiate([encodeText(file.name)]);
    const opened = await search.call('veskor_open_image', 0);
    if (opened === 0) return null;
    if (opened < 0) {
      const x = search.exports;
      const memory = search.memory();
      const start = x.veskor_disk_message();
      return { drivers: [], problem: decodeText(Array.from(memory.subarray(start, memory.indexOf(0, start)))) };
    }
    await search.call('veskor_find_drivers');
    return { drivers: search.found, problem: null, unreadable: search.unreadable };
  }

  // The drivers of an image, one button each; the one picked runs as a driver does.
  function offerDrivers(file, handle, drivers) {
    driverList.replaceChildren(...drivers.map((driver) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.path = decodeText(driver.path);
      button.textContent = decodeText(driver.path) + ' — ' + driver.current + ': ' +
          driver.description + ' (' + driver.card + ')';
      button.addEventListener('click', () => {
        driverList.hidden = true;
        runInImage(file, handle, driver.path, null);
      });
      item.append(button);
      return item;
    }));
    driverList.hidden = false;
    page.dataset.state = 'offering';
    say(drivers.length + ' drivers are in ' + file.name + '; choose the one to reconfigure.');
  }

  // The cache, where given, holds what the search read just before.
  async function runInImage(file, handle, path, cache) {
    const driver = { file, handle, nameBytes: path, bytes: null, readError: null };
    await runOn(driver, new DiskImage(file, handle, cache), path,
        decodeText(path) + ' in ' + file.name);
  }

  // A fresh run on the driver (inside disk, for an image's), named to the core by name
  // and to the user by shown, with the configuration field's number after the name.
  async function runOn(driver, disk, name, shown) {
    const words = [name];
    const choice = choiceInput.value.trim();
    if (choice !== '') words.push(encodeText(choice));
    if (run) run.ended = true;
    run = new Run(driver, disk);
    again.hidden = true;
    page.dataset.state = 'running';
    delete page.dataset.exitCode;
    say('Running on ' + shown + '.');
    view.scrollLeft = 0;
    screen.focus({ preventScroll: true });
    await run.start(words);
  }

  // A disk image chosen or dropped: true when the file was one, and was handled here.
  async function openImage(file, handle, cache) {
    let found;
    try {
      found = await searchImage(file, cache);
    } catch (e) {
      return false;  // the core's run reports a file it cannot read
    }
    if (found === null) return false;
    if (run) run.ended = true;
    run = null;
    driverList.hidden = true;
    if (found.problem !== null || found.drivers.length === 0) {
      const why = found.problem !== null ? found.problem :
        'No driver that VESKOR can reconfigure is in ' + file.name + '.';
      const unread = found.unreadable && found.unreadable.length > 0 ?
        ' Some of it could not be read: ' + found.unreadable.join('; ') + '.' : '';
      endWithout(why + unread);
      return true;
    }
    if (found.drivers.length === 1) {
      await runInImage(file, handle, found.drivers[0].path, cache);
    } else {
      offerDrivers(file, handle, found.drivers);
    }
    return true;
  }

  let run = null;

  function blankScreen() {
    new Run(null).draw();
  }

  // A driver from the picker or a drop: its bytes read first, since the core's file
  // requests are answered at once. A file the browser cannot read still runs, and the
  // core reports it as the other builds report a file they may not open.
  // The end of a look at a file that found nothing to run on, and the line that says why.
  function endWithout(why) {
    page.dataset.state = 'ended';
    delete page.dataset.exitCode;
    again.hidden = false;
    say(why + ' Open another driver or image to run VESKOR again.');
  }

  // The largest .COM program DOS loads (64 KiB less its 256-byte prefix): a file larger
  // than that, and no disk image either, is no driver at all, however it is told.
  const MAX_COM_SIZE = 65280;

  async function startRun(file, handle) {
    if (run && !run.ended && run.saving) {
      say('VESKOR is saving ' + run.driver.file.name + '; open the next driver once that is done.');
      return;
    }
    performance.clearMarks('veskor-list-drawn');
    mark('veskor-file-chosen');
    driverList.hidden = true;
    // Busy from here on, while the file is looked at, not only once a run is under way.
    page.dataset.state = 'running';
    // The search's reads and the load's come from one cache: a driver is read once.
    const cache = new FileCache(file);
    cache.start();
    if (await openImage(file, handle, cache)) return;
    const driver = { file, handle, nameBytes: encodeText(file.name), bytes: null, readError: null };
    try {
      driver.bytes = (await cache.read(0, MAX_DRIVER_SIZE)).slice();
    } catch (e) {
      driver.readError = e;
    }
    if (driver.readError === null && file.size > MAX_COM_SIZE) {
      if (run) run.ended = true;
      run = null;
      endWithout(file.name + ' is neither a driver that VESKOR can reconfigure (a .COM ' +
          'file of at most ' + (MAX_DRIVER_SIZE - 1).toLocaleString('en-US') + ' bytes) ' +
          'nor a disk image that the page can read (a FAT floppy or hard-disk image). ' +
          'Nothing was saved.');
      return;
    }
    // Any name longer than the core's 255 characters is one it cannot open; a little more
    // than that is enough to pass on.
    await runOn(driver, null, driver.nameBytes.slice(0, 300), file.name);
  }

  async function pickWithHandle() {
    let handles;
    try {
      handles = await window.showOpenFilePicker({ multiple: false });
    } catch (e) {
      if (e && e.name === 'AbortError') return;
      // The browser will not hand out a file to write back: pick the plain way.
      canWriteBack = false;
      say('This browser does not let the page write the file back (' + e.message +
          '); choose the driver again, and the save will be a download.');
      return;
    }
    startRun(await handles[0].getFile(), handles[0]);
  }

  // Where the browser can write back to a picked file, the picker hands out one.
  let canWriteBack = typeof window.showOpenFilePicker === 'function';
  fileInput.addEventListener('click', (event) => {
    if (!canWriteBack) return;
    event.preventDefault();
    pickWithHandle();
  });
  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    if (file) startRun(file, null);
    fileInput.value = '';
  });
  again.addEventListener('click', () => fileInput.click());

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    page.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => page.classList.remove('dropping'));
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    page.classList.remove('dropping');
    const item = [...event.dataTransfer.items].find((i) => i.kind === 'file');
    if (!item) {
      say('Drop a driver file on the page.');
      return;
    }
    // Ask for the handle at once: the drop's data is gone after this event.
    const handlePromise =
        canWriteBack && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    const file = item.getAsFile();
    const handle = handlePromise ? await handlePromise.catch(() => null) : null;
    if (handle && handle.kind === 'file') {
      startRun(await handle.getFile(), handle);
    } else if (file) {
      startRun(file, null);
    } else {
      say('What was dropped is not a file that the browser can read.');
    }
  });

  function textSelected() {
    const selection = window.getSelection();
    return selection !== null && !selection.isCollapsed && selection.toString() !== '';
  }

  document.addEventListener('keydown', (event) => {
    // The configuration field and the page's buttons keep their own keys.
    if (!run || run.ended || event.target === choiceInput || event.target.tagName === 'BUTTON') {
      return;
    }
    const ctrlBreak = event.key === 'Cancel' || (event.ctrlKey && event.code === 'Pause');
    const ctrlC = event.ctrlKey && !event.altKey && !event.metaKey &&
        (event.key === 'c' || event.key === 'C') && !textSelected();
    if (ctrlBreak || ctrlC) {
      event.preventDefault();
      run.pressBreak();
      return;
    }
    // Leave the browser's own shortcuts alone.
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    let codes = null;
    if (event.key in SCAN_CODES) {
      codes = extended(event.key);
    } else if (event.key === 'Enter') {
      codes = ENTER;
    } else if (event.key === 'Escape') {
      codes = ESC;
    } else if (event.key === 'Backspace') {
      codes = BACKSPACE;
    } else if (event.key.length === 1) {
      codes = encodeText(event.key);
    }
    if (codes === null) return;
    event.preventDefault();
    mark('veskor-key');
    run.press(codes);
  });

  // A click or tap on a list row moves the highlight there with the keys the list
  // understands; one on the highlighted row is Enter. The core says which configuration
  // a screen row shows, so the page keeps no copy of the list's layout.
  screen.addEventListener('click', (event) => {
    if (!run || run.ended || !run.waitingForKey()) return;
    const line = event.target.closest('.row');
    if (!line) return;
    const clicked = [...screen.children].indexOf(line);
    if (clicked < 0) return;
    const x = run.exports;
    const entry = x.veskor_list_entry_at_row(clicked + 1); // the core counts rows from 1
    const highlighted = x.veskor_highlighted_entry();
    if (entry < 0 || highlighted < 0) return;
    if (entry === highlighted) {
      run.press(ENTER);
      return;
    }
    const step = entry > highlighted ? DOWN : UP;
    const keys = [];
    for (let n = Math.abs(entry - highlighted); n > 0; --n) keys.push(...step);
    run.press(keys);
  });

  const PAD_KEYS = { up: UP, down: DOWN, enter: ENTER, esc: ESC };
  for (const button of document.querySelectorAll('#pad button')) {
    button.addEventListener('click', () => {
      if (run) run.press(PAD_KEYS[button.dataset.key]);
      screen.focus({ preventScroll: true });
    });
  }

  blankScreen();
})();
