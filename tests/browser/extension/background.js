// Drives quorvel-native through both native messaging calls and sends
// everything it saw, unjudged, to the test runner's loopback endpoint
// (REPORT_URL, written into config.js by the runner).
importScripts("config.js");

const HOST = "com.vantoro.quorvel_native";
const LIMIT = 1048576;  // largest message body the host reads

// A message whose JSON text is exactly `size` bytes long.
function message_of_size(size, id) {
  const op = "measure";
  const empty = JSON.stringify({data: "", id, op}).length;
  return {data: "q".repeat(size - empty), id, op};
}

// One message through sendNativeMessage: its answer, or the browser's error.
function send(message) {
  return chrome.runtime.sendNativeMessage(HOST, message)
      .then(answer => ({answer}), error => ({error: error.message}));
}

// Posts `messages` on one port and collects the answers until `count` have
// arrived or the host closed the port.
function over_port(messages, count) {
  return new Promise(resolve => {
    const port = chrome.runtime.connectNative(HOST);
    const answers = [];
    port.onMessage.addListener(answer => {
      answers.push(answer);
      if (answers.length === count) {
        port.disconnect();
        resolve({answers});
      }
    });
    port.onDisconnect.addListener(() => {
      resolve({answers, disconnected: chrome.runtime.lastError?.message ?? "no error"});
    });
    for (const message of messages) port.postMessage(message);
  });
}

function post(path, body) {
  return fetch(REPORT_URL + path, {method: "POST", body: JSON.stringify(body)});
}

async function run() {
  const report = {};
  report.single = await send({id: 1, op: "echo", text: "h\u00e9llo \u{1F511}"});
  report.port = await over_port([{id: 10, op: "echo"}, {id: 11, op: "echo"}, {id: 12, op: "echo"}], 3);
  report.largest_request = await send(message_of_size(LIMIT, 7));
  report.largest_answer = await send({id: 8, op: "largest"});
  report.oversized_request = await over_port([message_of_size(LIMIT + 1, 9)], 1);
  report.hangup = await send({id: 13, op: "hangup"});
  await post("/app/stop", {});
  report.down = await over_port([{id: 42, op: "echo"}, {id: "42"}, [42]], 3);
  report.down_single = await send({id: 43});
  await post("/report", report);
}

run().catch(error => post("/report", {failure: String(error.stack ?? error)}));
