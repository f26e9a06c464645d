// Host events on the page side, the same on every engine. An expression: a function that takes the
// page's `invoke` and gives [listen, deliver].
//
// listen(event, handler, {target}) registers through invoke("event.listen") and resolves with an
// unlisten function. deliver(batch) runs one batch of [listener id, event, payload] from the host
// in order and says whether a handler called preventDefault() (the answer to a close question).
// Each handler gets a frozen {event, id, payload, preventDefault}; one that throws breaks nothing
// else: its error is rethrown on its own, later, where the console shows it.
//
// The engine runs this before any page script, so it keeps the engine's own Map methods,
// Reflect.apply, setTimeout and Object.freeze: a page that replaces them later changes nothing here.
(invoke) => {
  const handlers = new Map();
  const get = Map.prototype.get, set = Map.prototype.set, remove = Map.prototype.delete;
  const apply = Reflect.apply;
  const later = setTimeout;
  const freeze = Object.freeze;
  const listen = (event, handler, options) => {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const args = {event: String(event)};
    if (options && options.target !== undefined) args.target = options.target;
    return invoke("event.listen", args).then((id) => {
      apply(set, handlers, [id, handler]);
      return () => {
        apply(remove, handlers, [id]);
        return invoke("event.unlisten", {event: args.event, id});
      };
    });
  };
  const deliver = (batch) => {
    let prevented = false;
    for (let i = 0; i < batch.length; i++) {
      const one = batch[i];
      const handler = apply(get, handlers, [one[0]]);
      if (handler === undefined) continue;
      const event = freeze({event: one[1], id: one[0], payload: one[2],
                            preventDefault: () => { prevented = true; }});
      try {
        handler(event);
      } catch (error) {
        later(() => { throw error; }, 0);
      }
    }
    return prevented;
  };
  return [listen, deliver];
}
