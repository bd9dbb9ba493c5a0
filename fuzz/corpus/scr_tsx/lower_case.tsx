tagdef tagname,tagtype,tagdescr,taskname,tagdefault,tagsize,tagflags,tagdomain,tagdimen,tagmsglen,tagperwhen,tagchgbits
tagrec "level","analog","","test","","","","shared","","","",""
scv_begin scrivane
    version 1
    domain "shared"
    file "pumps.tss"
    scv_begin object
        name "library"
        scv_begin source
            :voruda2.2 "0x308"
            drawing "pumps.tss"
            object "library"
            scv_begin code
                sub startpumps()
                    dim a as integer
                    a = level
                end sub
            scv_end code
        scv_end source
    scv_end object
scv_end scrivane
