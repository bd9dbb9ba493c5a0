tagdef TAGNAME,TAGTYPE,TAGDESCR,TASKNAME,TAGDEFAULT,TAGSIZE,TAGFLAGS,TAGDOMAIN,TAGDIMEN,TAGMSGLEN,TAGPERWHEN,TAGCHGBITS
tagrec "Level","ANALOG","","TEST","","","","SHARED","","","",""
SCRIVANE BEGIN
    version 1
    domain "SHARED"
    file "pumps.tss"
    OBJECT BEGIN
        name "LIBRARY"
        SOURCE BEGIN
            :VORUDA2.2 "0x308"
            drawing "pumps.tss"
            object "LIBRARY"
            CODE BEGIN
                Sub StartPumps()
                    Dim a As Integer
                    a = Level
                End Sub
            END
        END
    END
END
