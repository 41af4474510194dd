#!/usr/bin/env node
// Prints the parts of mails as a Node mail reader shows them, in the form of mail_parts.py (see there):
//
//   mail_parts_node.js READER MODULES OUT MAIL...
//
// READER is "mailparser" or "postal-mime", MODULES the node_modules folder it is installed in. These
// readers give a mail as its rendered text and HTML plus a list of attachments: the HTML and the text are
// one part each (type text/html, text/plain), every attachment a part with its file name, and an attached
// mail (a message/* attachment or an ".eml" one) is opened as a mail of its own, as a mail program does.
'use strict';
const fs = require('fs');

const [reader, modules, outFile, ...mails] = process.argv.slice(2);
const load = (name) => require(require.resolve(name, { paths: [modules] }));

const hexed = (data) => (data && data.length ? Buffer.from(data).toString('hex') : '-');
const utf8 = (text) => Buffer.from(text, 'utf8');

function attachedMail(type, name) {
  return /^message\/(rfc822|global|news)$/i.test(type || '') || /\.eml$/i.test(name || '');
}

// One reading: {html, text, attachments: [{name, type, bytes, charset}]}.
async function read(bytes) {
  if (reader === 'mailparser') {
    const { simpleParser } = load('mailparser');
    const mail = await simpleParser(bytes, { skipImageLinks: true, skipTextToHtml: true });
    return {
      html: typeof mail.html === 'string' ? mail.html : null,
      text: typeof mail.text === 'string' ? mail.text : null,
      attachments: (mail.attachments || []).map((a) => {
        const ct = a.headers && a.headers.get('content-type');
        return { name: a.filename, type: a.contentType, bytes: a.content, charset: ct && ct.params && ct.params.charset };
      }),
    };
  }
  const PostalMime = load('postal-mime');
  const parse = PostalMime.parse || (PostalMime.default && PostalMime.default.parse);
  const mail = await parse(bytes);
  return {
    html: typeof mail.html === 'string' ? mail.html : null,
    text: typeof mail.text === 'string' ? mail.text : null,
    attachments: (mail.attachments || []).map((a) => ({
      name: a.filename,
      type: a.mimeType,
      bytes: Buffer.from(typeof a.content === 'string' ? Buffer.from(a.content) : new Uint8Array(a.content)),
      charset: null,
    })),
  };
}

// A text attachment's text as a program renders it: from its declared charset where one is known.
function rendered(attachment) {
  if (!/^text\//i.test(attachment.type || '')) return null;
  const iconv = load('iconv-lite');
  const charset = attachment.charset && iconv.encodingExists(attachment.charset) ? attachment.charset : 'latin1';
  return iconv.decode(attachment.bytes, charset);
}

async function walk(bytes, depth, out) {
  let mail;
  try {
    mail = await read(bytes);
  } catch (e) {
    return;
  }
  if (mail.html !== null) out.push(['part', [], utf8(mail.html), 'text', 'text/html', mail.html]);
  if (mail.text !== null) out.push(['part', [], utf8(mail.text), 'text', 'text/plain', mail.text]);
  for (const a of mail.attachments) {
    const names = a.name ? [a.name] : [];
    if (attachedMail(a.type, a.name) && depth < 20) {
      out.push(['message', names, null, 'text', (a.type || '').toLowerCase(), null]);
      await walk(a.bytes, depth + 1, out);
      continue;
    }
    out.push(['part', names, a.bytes, 'binary', (a.type || '').toLowerCase(), rendered(a)]);
  }
}

async function main() {
  const lines = [];
  for (const file of mails) {
    const parts = [];
    await walk(fs.readFileSync(file), 0, parts);
    lines.push('mail');
    for (const [kind, names, bytes, form, type, text] of parts) {
      const listed = names.map((n) => hexed(utf8(n))).join(',') || '-';
      const shownText = text === null || text === undefined ? '-' : hexed(utf8(text));
      lines.push([kind, listed, hexed(bytes), form, hexed(utf8(type)), shownText].join(' '));
    }
  }
  fs.writeFileSync(outFile, lines.join('\n') + (lines.length ? '\n' : ''));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
