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
    elseif what == 'export' then
        engine.write(value, ...)
    else
        error('domain_call: ' .. tostring(what) .. ' is not done by this engine')
    end
end

-- For "VXS" the compiling object receives the shader description; for
-- "CPP" the compiler object is bound to the program.
function compile_multigraph(patcher, compiler, graph, name, data)
    if engine.backend() == 'VXS' then
        engine.compile_vxs(compiler, graph, name)
    else
        engine.bind(compiler, graph, data)
    end
end

function generate_exportcode(patcher, graph, name, data)
    engine.export(patcher, graph, name)
end
