object DataModule1: TComponent
  object Conn1: TDruvClientCompConnectionZQ
    AliasFileName = 'aliases.ini'
    AliasName = 'DEMO'
    Params.PasswordMode = pmSaveZQ
    Params.DataFormat.IntType = itBigEndian
    LoginPrompt = False
    WaitCursor = crAppStart
  end
  object Func1: TDruvClientCompFunctionZQ
    ObjName = 'STFC_CONNECTION'
    Connection = Conn1
    Async = True
    DataFormat.BytesPerChar = bcOne
    CallType = ftTransactionalZQ
  end
  object SrvConn1: TDruvServerCompConnectionZQ
    CommandLine.PROGID = 'PELK.COMP'
    CommandLine.GWHOST = 'pelkdemo'
    CommandLine.GWSERV = 'sapgw00'
    CommandLine.TRACE = stVerboseZQ
    CommandLine.SNC_LIB = 'libsnc.so'
    CommandLine.SNC_MYNAME = 'p:me'
    DataFormat.IntType = itBigEndian
  end
  object SrvFunc1: TDruvServerCompFunctionZQ
    Connection = SrvConn1
    DataFormat.FloatType = ftIEEE
    Docu.Strings = (
      'first line'
      'second line')
    ObjName = 'Z_SERVED'
  end
end
