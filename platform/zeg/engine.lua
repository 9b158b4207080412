-- The engine's functions that the library calls by name. The C side is the
-- table the state was given before this script ran; it is kept here alone.
local engine = zeg_engine
zeg_engine = nil

function domain_call(what, value, ...)
    if what == 'set_backend' or what == 'set_mode' then
        if type(value) ~= 'string' then
            error('domain_call: ' .. what .. ' takes a word')
        end
        engine.set(what, value)
    else
        error('domain_call: ' .. tostring(what) .. ' is not done by this engine')
    end
end

function compile_multigraph(patcher, compiler, graph, name, data)
    engine.bind(compiler, graph, data)
end

function generate_exportcode(patcher, graph, name, data)
    engine.export(patcher)
end
