tagdef TAGNAME,TAGTYPE,TAGDESCR,TASKNAME,TAGDEFAULT,TAGSIZE,TAGFLAGS,TAGDOMAIN,TAGDIMEN,TAGMSGLEN,TAGPERWHEN,TAGCHGBITS
tagrec "Level","ANALOG","","TEST","","","","SHARED","","","",""
SCV_BEGIN SCRIVANE
    version 1
    domain "SHARED"
    file "pumps.tss"
    SCV_BEGIN OBJECT
        name "LIBRARY"
        SCV_BEGIN SOURCE
            :VORUDA2.2 "0x308"
            drawing "pumps.tss"
            object "LIBRARY"
            SCV_BEGIN CODE
                Sub StartPumps()
                    Dim a As Integer
                    a = Level
                End Sub
            SCV_END CODE
        SCV_END SOURCE
    SCV_END OBJECT
SCV_END SCRIVANE
